#include "HttpLoopEngine.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "platform/RunLoop.h"

namespace platform {

namespace {
// Easy handles kept for reuse: enough for the connections one host may have open.
constexpr size_t kSpareHandles = size_t(HttpSession::kMaximumConnectionsPerHost) * 2;
// Transfers of one host in libcurl at once: its connections, and as many again ready to take
// over a connection the moment it is free.
constexpr size_t kAdmittedPerHost = size_t(HttpSession::kMaximumConnectionsPerHost) * 2;

// Scheme and authority: what tells one server from another.
std::string hostKeyOf(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  return url.substr(0, url.find_first_of("/?#", start));
}
}  // namespace

HttpLoopEngine& HttpLoopEngine::main() {  // NOLINT(bugprone-exception-escape): not the program's main
  // Never destroyed: completions may still be arriving while the process exits.
  static auto* engine = new HttpLoopEngine(RunLoop::main());
  return *engine;
}

HttpLoopEngine::HttpLoopEngine(RunLoop& loop) : loop_(loop) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (!multi_ || timerFd_ < 0) throw std::runtime_error("HTTP: no multi handle or timer for the run loop");
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, HttpSession::kMaximumConnectionsPerHost);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, HttpSession::kMaximumIdleConnections);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, onSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, onTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  // The engine is made on the loop's thread (main() is first called there by a starting task).
  loop_.addSource(timerFd_, EPOLLIN, [this](uint32_t) { timerFired(); });
}

int HttpLoopEngine::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
  auto* engine = static_cast<HttpLoopEngine*>(self);
  auto it = engine->sources_.find(socket);
  if (what == CURL_POLL_REMOVE) {
    // A connection going back to libcurl's pool stays watched, unheeded, until its next transfer
    // or its close: a request on a kept connection then costs one change of the events watched
    // instead of a removal and an addition.
    if (it != engine->sources_.end()) it->second.parked = true;
    return 0;
  }
  uint32_t events = 0;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= EPOLLIN;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= EPOLLOUT;
  if (it != engine->sources_.end()) {
    // A parked socket is set again even for the same events: libcurl may have closed it without
    // a word (a connection dropped while connecting) and the number now be a new connection's,
    // which the kernel does not watch; the change then fails and the socket is added afresh.
    if ((it->second.parked || it->second.events != events) && !engine->loop_.modifySource(it->second.id, events)) {
      engine->unwatch(it);
      it = engine->sources_.end();
    } else {
      it->second.parked = false;
      it->second.events = events;
      return 0;
    }
  }
  uint64_t source = engine->loop_.addSource(socket, events, [engine, socket](uint32_t ready) {
    auto watched = engine->sources_.find(socket);
    if (watched != engine->sources_.end() && watched->second.parked) {
      // Something stirs on an idle connection (mostly the server closing it): libcurl notices
      // when it next takes the connection; until then the loop must not keep waking for it.
      engine->unwatch(watched);
      return;
    }
    int flags = 0;
    if (ready & (EPOLLIN | EPOLLHUP)) flags |= CURL_CSELECT_IN;
    if (ready & EPOLLOUT) flags |= CURL_CSELECT_OUT;
    if (ready & EPOLLERR) flags |= CURL_CSELECT_ERR;
    engine->drive(socket, flags);
  });
  if (source == 0) return -1;  // libcurl fails the transfers on this socket
  engine->sources_[socket] = Watch{source, events, false};
  return 0;
}

int HttpLoopEngine::onCloseSocket(void* self, curl_socket_t socket) {
  // Unwatched before the descriptor goes, where libcurl says so (not for every socket it closes).
  auto* engine = static_cast<HttpLoopEngine*>(self);
  if (auto it = engine->sources_.find(socket); it != engine->sources_.end()) engine->unwatch(it);
  return ::close(socket);
}

void HttpLoopEngine::unwatch(std::map<curl_socket_t, Watch>::iterator watched) {
  loop_.removeSource(watched->second.id);
  sources_.erase(watched);
}

namespace {
int64_t monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}  // namespace

int HttpLoopEngine::onTimer(CURLM*, long timeoutMs, void* self) {
  static_cast<HttpLoopEngine*>(self)->wantTimer(timeoutMs);
  return 0;
}

void HttpLoopEngine::wantTimer(long timeoutMs) {
  // Zero means "as soon as possible", which libcurl must not get from inside its own call: the
  // loop's next pass serves it, or the step that start() takes right away.
  if (timeoutMs == 0) {
    wanted_ = -1;
    // Asked for from inside a step of libcurl, most often: a step at the loop's next pass serves
    // it without setting the timerfd, waking for it and reading it (three system calls).
    if (!starting_) postStep();
    return;
  }
  wanted_ = timeoutMs < 0 ? -1 : monotonicNow() + int64_t(timeoutMs) * 1000000;
  armFor(wanted_);
}

void HttpLoopEngine::postStep() {
  if (stepPosted_) return;
  stepPosted_ = true;
  loop_.post([this] {
    stepPosted_ = false;
    drive(CURL_SOCKET_TIMEOUT, 0);
  });
}

void HttpLoopEngine::armFor(int64_t deadline) {
  if (deadline >= 0 && (armed_ < 0 || deadline < armed_)) arm(deadline);
}

void HttpLoopEngine::arm(int64_t deadline) {
  itimerspec spec{};
  spec.it_value.tv_sec = deadline / 1000000000;
  spec.it_value.tv_nsec = deadline % 1000000000;
  ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr);
  armed_ = deadline;
}

void HttpLoopEngine::timerFired() {
  uint64_t expirations;
  [[maybe_unused]] auto n = ::read(timerFd_, &expirations, sizeof expirations);
  armed_ = -1;
  drive(CURL_SOCKET_TIMEOUT, 0);
  int64_t now = monotonicNow();
  expireWaiting(now);
  if (!waitDeadlines_.empty()) armFor(waitDeadlines_.begin()->first);
  if (wanted_ < 0 || (armed_ >= 0 && armed_ <= wanted_)) return;
  // Woken before libcurl's time (the timerfd was set for an earlier one), or libcurl kept a
  // time that has just passed: look again then, or shortly.
  now = monotonicNow();
  armFor(wanted_ > now ? wanted_ : now + 1000000);
}

void HttpLoopEngine::afterCurl(std::function<void()> work) { afterCurl_.push_back(std::move(work)); }

std::shared_ptr<HttpTransfer> HttpLoopEngine::take(CURL* easy) {
  auto it = running_.find(easy);
  if (it == running_.end()) return nullptr;
  auto transfer = std::move(it->second);
  running_.erase(it);
  curl_multi_remove_handle(multi_, easy);
  auto line = hosts_.find(transfer->hostKey);
  if (line != hosts_.end()) {
    if (line->second.admitted > 0) --line->second.admitted;
    if (!line->second.waiting.empty())
      roomFreed_ = true;
    else if (line->second.admitted == 0)
      hosts_.erase(line);
  }
  return transfer;
}

void HttpLoopEngine::recycle(SpareHandle spare) {
  if (!spare.easy) return;
  if (spare_.size() < kSpareHandles) {
    spare_.push_back(std::move(spare));
  } else {
    curl_easy_cleanup(spare.easy);
  }
}

void HttpLoopEngine::start(const std::shared_ptr<HttpTransfer>& transfer) {
  if (transfer->cancelRequested) {
    HttpTransfer::complete(transfer, CURLE_ABORTED_BY_CALLBACK);
    return;
  }
  transfer->hostKey = hostKeyOf(transfer->task->originalRequest().url);
  const auto& line = hosts_[transfer->hostKey];
  if (line.admitted >= kAdmittedPerHost || !line.waiting.empty()) {  // in turn behind the others
    wait(transfer);
    return;
  }
  // Started at once (its request goes out now), without a turn of the loop: libcurl asks for
  // a zero timeout when a handle is added, which this step serves.
  if (admit(transfer)) {
    drive(CURL_SOCKET_TIMEOUT, 0, false);
  } else if (auto unused = hosts_.find(transfer->hostKey);
             unused != hosts_.end() && unused->second.admitted == 0 && unused->second.waiting.empty()) {
    hosts_.erase(unused);
  }
}

bool HttpLoopEngine::admit(const std::shared_ptr<HttpTransfer>& transfer) {
  if (transfer->cancelRequested) {
    HttpTransfer::complete(transfer, CURLE_ABORTED_BY_CALLBACK);
    return false;
  }
  SpareHandle spare;
  if (!spare_.empty()) {
    spare = std::move(spare_.back());
    spare_.pop_back();
  } else {
    spare.easy = curl_easy_init();
  }
  CURL* easy = spare.easy;
  if (!easy) transfer->setupFailure = CURLE_OUT_OF_MEMORY;
  if (!easy || !transfer->configure(easy, spare.kept ? &*spare.kept : nullptr)) {
    recycle(std::move(spare));  // untouched: configure takes a handle only when the request can go
    HttpTransfer::complete(transfer, transfer->setupFailure);
    return false;
  }
  if (transfer->waitDeadline >= 0) {
    // Its time-out has run since it started, not since its turn came.
    const int64_t left = (transfer->waitDeadline - monotonicNow()) / 1000000;
    if (left <= 0) {
      recycle(transfer->releaseEasy());
      HttpTransfer::complete(transfer, CURLE_OPERATION_TIMEDOUT);
      return false;
    }
    transfer->setTimeout(long(left));
  }
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
  running_[easy] = transfer;
  ++hosts_[transfer->hostKey].admitted;
  starting_ = true;
  curl_multi_add_handle(multi_, easy);
  starting_ = false;
  return true;
}

void HttpLoopEngine::wait(const std::shared_ptr<HttpTransfer>& transfer) {
  transfer->waiting = true;
  transfer->waitDeadline = monotonicNow() + int64_t(transfer->timeoutMillis()) * 1000000;
  hosts_[transfer->hostKey].waiting.push_back(transfer);
  waitDeadlines_.emplace(transfer->waitDeadline, transfer);
  armFor(transfer->waitDeadline);
}

void HttpLoopEngine::stopWaiting(const std::shared_ptr<HttpTransfer>& transfer) {
  transfer->waiting = false;
  auto [first, last] = waitDeadlines_.equal_range(transfer->waitDeadline);
  for (auto it = first; it != last; ++it) {
    if (it->second == transfer) {
      waitDeadlines_.erase(it);
      break;
    }
  }
  auto line = hosts_.find(transfer->hostKey);
  if (line == hosts_.end()) return;
  auto& queue = line->second.waiting;
  if (!queue.empty() && queue.front() == transfer) {
    queue.pop_front();
  } else if (auto it = std::find(queue.begin(), queue.end(), transfer); it != queue.end()) {
    queue.erase(it);
  }
  if (queue.empty() && line->second.admitted == 0) hosts_.erase(line);
}

bool HttpLoopEngine::admitWaiting() {
  if (!roomFreed_) return false;
  roomFreed_ = false;
  // Chosen first, then taken out of their lines and admitted: admitting changes the lines.
  std::vector<std::shared_ptr<HttpTransfer>> turn;
  for (auto& [key, line] : hosts_) {
    size_t room = kAdmittedPerHost - std::min(line.admitted, kAdmittedPerHost);
    for (size_t i = 0; i < room && i < line.waiting.size(); ++i) turn.push_back(line.waiting[i]);
  }
  bool added = false;
  for (const auto& transfer : turn) {
    stopWaiting(transfer);
    added = admit(transfer) || added;
  }
  // One that ended instead of starting (cancelled, timed out) leaves its room to the next.
  for (const auto& transfer : turn) {
    auto line = hosts_.find(transfer->hostKey);
    if (line != hosts_.end() && !line->second.waiting.empty() && line->second.admitted < kAdmittedPerHost)
      roomFreed_ = true;
  }
  return added || roomFreed_;
}

void HttpLoopEngine::expireWaiting(int64_t now) {
  bool ended = false;
  while (!waitDeadlines_.empty() && waitDeadlines_.begin()->first <= now) {
    auto transfer = waitDeadlines_.begin()->second;
    stopWaiting(transfer);
    if (auto outcome = transfer->conclude(CURLE_OPERATION_TIMEDOUT)) {
      defer(transfer, std::move(*outcome));
      ended = true;
    }
  }
  if (ended) runDeferred();
}

void HttpLoopEngine::cancel(const std::shared_ptr<HttpTransfer>& transfer) {
  transfer->cancelRequested = true;
  if (!loop_.isCurrent()) {
    loop_.post([this, transfer] { cancel(transfer); });
    return;
  }
  if (transfer->waiting) {
    // Not in libcurl yet: it leaves its host's line.
    stopWaiting(transfer);
    if (auto outcome = transfer->conclude(CURLE_ABORTED_BY_CALLBACK)) {
      defer(transfer, std::move(*outcome));
      postFlush();
    }
    return;
  }
  auto taken = transfer->easy ? take(transfer->easy) : nullptr;
  if (!taken) return;  // it ended before the cancel came
  auto outcome = taken->conclude(CURLE_ABORTED_BY_CALLBACK);
  recycle(taken->releaseEasy());
  // Its room goes to the host's next waiting transfer, even when nothing else stirs libcurl.
  if (roomFreed_) loop_.post([this] { drive(CURL_SOCKET_TIMEOUT, 0); });
  // A cancel is answered later, never inside the caller's call, and after the transfer's
  // progress reports still held back.
  if (outcome) {
    defer(taken, std::move(*outcome));
    postFlush();
  }
}

void HttpLoopEngine::drive(curl_socket_t socket, int events, bool inPlace) {
  step(socket, events);
  // Room freed by ended transfers goes to the waiting ones, which libcurl then starts.
  while (admitWaiting()) step(CURL_SOCKET_TIMEOUT, 0);
  if (inPlace) {
    runDeferred();
  } else if (!deferred_.empty()) {
    // Inside a caller's call: its task must not end before the call returns.
    postFlush();
  }
}

void HttpLoopEngine::step(curl_socket_t socket, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, socket, events, &running);

  // What libcurl reported from inside, in order, then the ends: progress before completion.
  for (auto& report : afterCurl_) deferred_.push_back(std::move(report));
  afterCurl_.clear();
  std::vector<std::pair<std::shared_ptr<HttpTransfer>, CURLcode>> ended;
  std::vector<CURL*> again;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    if (auto it = running_.find(message->easy_handle);
        it != running_.end() && it->second->retryOnFreshConnection(message->data.result)) {
      again.push_back(message->easy_handle);  // keeps its place among the host's transfers
      continue;
    }
    if (auto transfer = take(message->easy_handle)) ended.emplace_back(std::move(transfer), message->data.result);
  }
  for (CURL* easy : again) {
    curl_multi_remove_handle(multi_, easy);
    curl_multi_add_handle(multi_, easy);
  }
  for (auto& [transfer, result] : ended) {
    auto outcome = transfer->conclude(result);
    recycle(transfer->releaseEasy());
    if (outcome) defer(transfer, std::move(*outcome));
  }
}

void HttpLoopEngine::defer(const std::shared_ptr<HttpTransfer>& transfer, HttpTransfer::Outcome outcome) {
  deferred_.push_back(
      [transfer, outcome = std::move(outcome)]() mutable { transfer->deliver(std::move(outcome), true); });
}

void HttpLoopEngine::postFlush() {
  if (flushPosted_) return;
  flushPosted_ = true;
  loop_.post([this] {
    flushPosted_ = false;
    runDeferred();
  });
}

void HttpLoopEngine::runDeferred() {
  // One at a time from the front: a block that runs the loop again (and so this) keeps the order,
  // and one that throws leaves the others for the next pass.
  while (!deferred_.empty()) {
    auto work = std::move(deferred_.front());
    deferred_.pop_front();
    try {
      work();
    } catch (...) {
      if (!deferred_.empty()) postFlush();
      throw;
    }
  }
}

}  // namespace platform
