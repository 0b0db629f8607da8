#include "platform/RunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Timer.h"

namespace platform {

namespace {

// Kept for the process (never destroyed): other threads may still use them while it exits.
std::mutex& registryMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::vector<std::weak_ptr<RunLoop>>& registry() {
  static auto* loops = new std::vector<std::weak_ptr<RunLoop>>();
  return *loops;
}
std::shared_ptr<RunLoop>& mainLoopSlot() {
  static auto* loop = new std::shared_ptr<RunLoop>();
  return *loop;
}

thread_local std::shared_ptr<RunLoop> tlsLoop;
// Libraries are loaded on the main thread, so this is the main thread's id.
const std::thread::id gMainThreadId = std::this_thread::get_id();

double realNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool RunLoop::isMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

std::shared_ptr<RunLoop> RunLoop::currentShared() {
  if (tlsLoop) return tlsLoop;
  if (isMainThread()) {
    std::lock_guard lock(registryMutex());
    if (!mainLoopSlot()) {
      mainLoopSlot() = std::shared_ptr<RunLoop>(new RunLoop());
      registry().push_back(mainLoopSlot());
    }
    tlsLoop = mainLoopSlot();
    return tlsLoop;
  }
  tlsLoop = std::shared_ptr<RunLoop>(new RunLoop());
  std::lock_guard lock(registryMutex());
  auto& loops = registry();
  loops.erase(std::remove_if(loops.begin(), loops.end(), [](auto& w) { return w.expired(); }), loops.end());
  loops.push_back(tlsLoop);
  return tlsLoop;
}

RunLoop& RunLoop::current() { return *currentShared(); }

RunLoop& RunLoop::main() {
  if (isMainThread()) return current();
  std::lock_guard lock(registryMutex());
  if (!mainLoopSlot()) {
    // The main thread has not touched its loop yet: make it now on its behalf.
    auto loop = std::shared_ptr<RunLoop>(new RunLoop());
    loop->thread_ = gMainThreadId;
    mainLoopSlot() = loop;
    registry().push_back(loop);
  }
  return *mainLoopSlot();
}

void RunLoop::wakeAll() {
  std::vector<std::shared_ptr<RunLoop>> loops;
  {
    std::lock_guard lock(registryMutex());
    for (auto& w : registry())
      if (auto l = w.lock()) loops.push_back(l);
  }
  for (auto& l : loops) l->wakeUp();
}

RunLoop::RunLoop() {
  thread_ = std::this_thread::get_id();
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("run loop: epoll or eventfd unavailable");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;  // source 0 is the wake-up descriptor
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
}

RunLoop::~RunLoop() {
  for (auto& t : timers_) {
    std::lock_guard lock(t->mutex_);
    t->loop_ = nullptr;
  }
  if (wake_ >= 0) ::close(wake_);
  if (epoll_ >= 0) ::close(epoll_);
}

void RunLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  wakeUp();
}

void RunLoop::wakeUp() {
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

uint64_t RunLoop::addSource(int fd, uint32_t events, SourceHandler handler) {
  uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = nextSource_++;
    sources_[id] = std::make_shared<Source>(Source{fd, std::move(handler)});
  }
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = id;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    std::lock_guard lock(mutex_);
    sources_.erase(id);
    return 0;
  }
  return id;
}

void RunLoop::modifySource(uint64_t source, uint32_t events) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source);
    if (it == sources_.end()) return;
    fd = it->second->fd;
  }
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = source;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
}

void RunLoop::removeSource(uint64_t source) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source);
    if (it == sources_.end()) return;
    fd = it->second->fd;
    sources_.erase(it);
  }
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
  {
    std::lock_guard lock(mutex_);
    timers_.push_back(timer);
  }
  wakeUp();
}

void RunLoop::removeTimer(const Timer* timer) {
  std::shared_ptr<Timer> keep;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](auto& t) { return t.get() == timer; });
  if (it != timers_.end()) {
    keep = *it;
    timers_.erase(it);
  }
}

bool RunLoop::modeAllows(const std::string& timerMode, const std::string& runMode) const {
  // "common" timers fire in every mode; others only in their own.
  return timerMode == kCommonRunLoopModes || timerMode == runMode;
}

std::string RunLoop::currentMode() const {
  std::lock_guard lock(mutex_);
  return modeStack_.empty() ? std::string(kDefaultRunLoopMode) : modeStack_.back();
}

double RunLoop::nextTimerDate(const std::string& mode) const {
  std::lock_guard lock(mutex_);
  double next = std::numeric_limits<double>::infinity();
  for (auto& t : timers_)
    if (modeAllows(t->mode(), mode)) next = std::min(next, t->fireDate());
  return next;
}

bool RunLoop::fireTimers(const std::string& mode) {
  double now = Clock::current().monotonic();
  std::vector<std::shared_ptr<Timer>> due;
  {
    std::lock_guard lock(mutex_);
    for (auto& t : timers_)
      if (modeAllows(t->mode(), mode) && t->fireDate() <= now) due.push_back(t);
  }
  std::stable_sort(due.begin(), due.end(), [](auto& a, auto& b) { return a->fireDate() < b->fireDate(); });
  for (auto& t : due) t->fireFromLoop(now);
  return !due.empty();
}

void RunLoop::fireDueTimers(const std::string& mode) { fireTimers(mode); }

bool RunLoop::runPosted() {
  // Only the work present now: work posted by this work waits for the next pass.
  size_t count;
  {
    std::lock_guard lock(mutex_);
    count = posted_.size();
  }
  for (size_t i = 0; i < count; ++i) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) break;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    if (work) work();
  }
  return count > 0;
}

bool RunLoop::runOnce(double maxWait, const std::string& mode) {
  {
    std::lock_guard lock(mutex_);
    modeStack_.push_back(mode);
  }
  struct PopMode {
    RunLoop* loop;
    ~PopMode() {
      std::lock_guard lock(loop->mutex_);
      loop->modeStack_.pop_back();
    }
  } popMode{this};

  bool ran = runPosted();
  ran = fireTimers(mode) || ran;

  double wait = ran ? 0 : maxWait;
  {
    std::lock_guard lock(mutex_);
    if (!posted_.empty()) wait = 0;
  }
  if (wait > 0) {
    Clock& clock = Clock::current();
    double next = nextTimerDate(mode);
    if (!clock.isManual() && std::isfinite(next)) wait = std::min(wait, std::max(0.0, next - clock.monotonic()));
  }
  int timeoutMs;
  if (!std::isfinite(wait))
    timeoutMs = -1;
  else
    timeoutMs = int(std::ceil(std::max(0.0, std::min(wait, 3600.0)) * 1000.0));

  epoll_event events[32];
  int n = ::epoll_wait(epoll_, events, 32, timeoutMs);
  for (int i = 0; i < n; ++i) {
    uint64_t id = events[i].data.u64;
    if (id == 0) {
      uint64_t v;
      [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
      continue;
    }
    std::shared_ptr<Source> source;
    {
      std::lock_guard lock(mutex_);
      auto it = sources_.find(id);
      if (it != sources_.end()) source = it->second;
    }
    if (source && source->handler) {
      source->handler(events[i].events);
      ran = true;
    }
  }
  if (n > 0 && !ran) {
    // Woken up only: let what was posted or became due run in this pass.
    ran = runPosted();
    ran = fireTimers(mode) || ran;
  }
  return ran;
}

void RunLoop::run(const std::string& mode) {
  int stopsAtStart = stopRequests_.load();
  while (stopRequests_.load() == stopsAtStart) runOnce(std::numeric_limits<double>::infinity(), mode);
}

void RunLoop::stop() {
  stopRequests_.fetch_add(1);
  wakeUp();
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds, const std::string& mode) {
  Clock& clock = Clock::current();
  const bool manual = clock.isManual();
  const double deadline = clock.monotonic() + timeoutSeconds;
  // Under a manual clock time only moves when the test says so; the real-time guard keeps a
  // broken test from hanging for ever.
  const double realDeadline = realNow() + timeoutSeconds;
  int stopsAtStart = stopRequests_.load();
  for (;;) {
    if (predicate && predicate()) return true;
    if (stopRequests_.load() != stopsAtStart) return false;
    double left = deadline - Clock::current().monotonic();
    if (manual) left = std::min(left, realDeadline - realNow());
    if (left <= 0) return predicate ? predicate() : false;
    // Work on other threads can make the predicate true without waking this loop:
    // look again at least every 50 ms.
    runOnce(predicate ? std::min(left, 0.05) : left, mode);
  }
}

void RunLoop::runFor(double seconds, const std::string& mode) { runUntil(nullptr, seconds, mode); }

}  // namespace platform
