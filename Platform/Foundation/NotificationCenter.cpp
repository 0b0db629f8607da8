/*
 * Delivers named notifications to observers on the posting thread. post copies the matching
 * entries under the mutex and calls the handlers with it released, so a handler may add or remove
 * observers or post again. An entry with an empty name or a null object matches any. ObserverToken
 * ends its registration with the default center when reset or assigned over.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter();  // kept for the process
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Handler handler,
                                                          const void* object) {
  std::lock_guard lock(mutex_);
  Token token = next_++;
  // Shared, so that the copy in post keeps the handler alive if the entry is removed during the
  // call.
  entries_.push_back(Entry{token, name, object, std::make_shared<Handler>(std::move(handler))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard lock(mutex_);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; }),
                 entries_.end());
}

void NotificationCenter::post(const std::string& name, const void* object, nlohmann::json userInfo) {
  post(Notification{name, object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<Entry> matching;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
      if ((e.name.empty() || e.name == notification.name) && (!e.object || e.object == notification.object))
        matching.push_back(e);
  }
  for (auto& e : matching) {
    // An observer removed by an earlier handler of this post is not called.
    {
      std::lock_guard lock(mutex_);
      bool still = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.token == e.token; });
      if (!still) continue;
    }
    if (*e.handler) (*e.handler)(notification);
  }
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    reset();
    token_ = other.token_;
    // reset takes 0 as no registration; with its old token, other would later remove the observer
    // now held here.
    other.token_ = 0;
  }
  return *this;
}

void ObserverToken::reset() {
  if (token_) NotificationCenter::defaultCenter().removeObserver(token_);
  token_ = 0;
}

}  // namespace platform
