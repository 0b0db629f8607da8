#pragma once
// Notifications are posted synchronously on the posting thread. Observers register by name
// (empty name: every notification) and optionally by object, and get a token to remove.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

struct Notification {
  std::string name;
  const void* object = nullptr;  // identity of the poster, compared by address
  nlohmann::json userInfo = nlohmann::json::object();
};

class NotificationCenter {
 public:
  using Token = uint64_t;
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  Token addObserver(const std::string& name, Handler handler, const void* object = nullptr);
  void removeObserver(Token token);
  void post(const std::string& name, const void* object = nullptr, nlohmann::json userInfo = nlohmann::json::object());
  void post(const Notification& notification);

 private:
  struct Entry {
    Token token;
    std::string name;
    const void* object;
    std::shared_ptr<Handler> handler;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  Token next_ = 1;
};

// Removes its observation when destroyed.
class ObserverToken {
 public:
  ObserverToken() = default;
  explicit ObserverToken(NotificationCenter::Token token) : token_(token) {}
  ~ObserverToken() { reset(); }
  ObserverToken(ObserverToken&& other) noexcept : token_(other.token_) { other.token_ = 0; }
  ObserverToken& operator=(ObserverToken&& other) noexcept;
  void reset();

 private:
  NotificationCenter::Token token_ = 0;
};

}  // namespace platform

KZ_API_END
