/*
 * Runs an event loop per thread over posted work, timers grouped by mode, and epoll sources.
 * runOnce is one pass: it runs posted work, fires due timers, waits in epoll_wait no longer than
 * the caller or the next timer allows, then calls the handlers of ready sources; run and runUntil
 * repeat it. Other threads reach a loop through post, addTimer or stop, which end its wait through
 * an eventfd. mutex_ guards the queue, sources, timers and mode stack, and is released before a
 * handler is called.
 */
#include "platform/RunLoop.h"

#include <pthread.h>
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

// Keeps a thread's loop alive until the thread ends; the registry holds weak references only. The
// main loop is also held by mainLoopSlot, for the whole process.
thread_local std::shared_ptr<RunLoop> tlsLoop;
// Libraries are loaded on the main thread, so this is the main thread's id.
const std::thread::id gMainThreadId = std::this_thread::get_id();

double realNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Forks seen by this process: a thread's answer is worked out again in a forked child, where
// the one thread left is the child's main thread.
std::atomic<uint64_t> gForks{0};
// Only the child handler is set, so a fork leaves the parent's count and cached answers as they
// are.
[[maybe_unused]] const int gForkWatch = ::pthread_atfork(nullptr, nullptr, [] { gForks.fetch_add(1); });

bool RunLoop::isMainThread() {
  // Asked on every hand-off between threads: two system calls each time would show.
  thread_local uint64_t seenForks = UINT64_MAX;
  thread_local bool isMain = false;
  uint64_t forks = gForks.load(std::memory_order_relaxed);
  // On Linux the main thread's id equals the process id. seenForks starts at UINT64_MAX, which no
  // real count reaches, so a thread's first call comes through here.
  if (seenForks != forks) {
    isMain = ::syscall(SYS_gettid) == ::getpid();
    seenForks = forks;
  }
  return isMain;
}

std::shared_ptr<RunLoop> RunLoop::currentShared() {
  if (tlsLoop) return tlsLoop;
  if (isMainThread()) {
    std::lock_guard lock(registryMutex());
    if (!mainLoopSlot()) {
      mainLoopSlot() = std::shared_ptr<RunLoop>(new RunLoop());
      registry().push_back(mainLoopSlot());
    }
    // The slot may have been filled by another thread calling main(); taking its loop keeps work
    // posted there from being lost.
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
  // Asked before locking: current() may take registryMutex itself, and a std::mutex cannot be
  // locked twice by one thread.
  if (isMainThread()) return current();
  std::lock_guard lock(registryMutex());
  if (!mainLoopSlot()) {
    // The main thread has not touched its loop yet: make it now on its behalf.
    auto loop = std::shared_ptr<RunLoop>(new RunLoop());
    // The constructor noted the calling thread as the owner, so this is set right before the loop
    // is published.
    loop->thread_ = gMainThreadId;
    mainLoopSlot() = loop;
    registry().push_back(loop);
  }
  return *mainLoopSlot();
}

void RunLoop::wakeAll() {
  // Strong references keep the loops alive through wakeUp, and the registry is not locked during
  // the writes.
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
  // Non-blocking, so that neither reading an empty counter nor writing a full one can stall a
  // thread.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("run loop: epoll or eventfd unavailable");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;  // source 0 is the wake-up descriptor
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
}

RunLoop::~RunLoop() {
  for (auto& [pointer, state] : timers_) {
    std::lock_guard lock(state.timer->mutex_);
    // A timer may outlive its loop, so its way back is cut under the timer's own mutex.
    state.timer->loop_ = nullptr;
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
  // The loop's own thread cannot be waiting in it: before the loop waits again it looks at what
  // is posted and which timer is due next. Saves a write and a wasted pass per hand-off to itself.
  if (isCurrent()) return;
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

uint64_t RunLoop::addSource(int fd, uint32_t events, SourceHandler handler) {
  uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = nextSource_++;
    // Entered before epoll knows the descriptor: it may be ready at once, and the loop must then
    // find its handler. A failed epoll_ctl takes the entry out again.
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

bool RunLoop::modifySource(uint64_t source, uint32_t events) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source);
    if (it == sources_.end()) return false;
    fd = it->second->fd;
  }
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = source;
  return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void RunLoop::removeSource(uint64_t source) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source);
    if (it == sources_.end()) return;
    fd = it->second->fd;
    // An event already fetched by epoll_wait then finds no source in runOnce and is passed over.
    sources_.erase(it);
  }
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

namespace {
std::mutex& modeMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::vector<std::string>& modeNames() {
  // The first two places must match kDefaultMode and kCommonModes.
  static auto* names = new std::vector<std::string>{kDefaultRunLoopMode, kCommonRunLoopModes};
  return *names;
}
constexpr int kDefaultMode = 0;
constexpr int kCommonModes = 1;

// Equal dates go by order number, so timers due at the same moment fire in the order they were
// added.
bool earlier(double dateA, uint64_t orderA, double dateB, uint64_t orderB) {
  return dateA < dateB || (dateA == dateB && orderA < orderB);
}
}  // namespace

// Names are added but never taken out, so a number stays valid as an index into heaps_. The two
// built-in modes need no lock.
int RunLoop::modeNumber(const std::string& mode) {
  if (mode == kDefaultRunLoopMode) return kDefaultMode;
  if (mode == kCommonRunLoopModes) return kCommonModes;
  std::lock_guard lock(modeMutex());
  auto& names = modeNames();
  for (size_t i = 2; i < names.size(); ++i)
    if (names[i] == mode) return int(i);
  names.push_back(mode);
  return int(names.size() - 1);
}

std::string RunLoop::modeName(int number) {
  std::lock_guard lock(modeMutex());
  auto& names = modeNames();
  return number >= 0 && size_t(number) < names.size() ? names[size_t(number)] : std::string(kDefaultRunLoopMode);
}

// The caller holds mutex_. A moved timer simply gets a further entry; the old one stays in the
// heap and is known as stale by its date when it reaches the top.
void RunLoop::pushTimer(const Timer* timer, double fireDate) {
  auto it = timers_.find(timer);
  if (it == timers_.end()) return;
  size_t mode = size_t(timer->modeNumber());
  if (heaps_.size() <= mode) heaps_.resize(mode + 1);
  auto& heap = heaps_[mode];
  heap.push_back({fireDate, it->second.order, timer});
  // The standard heap puts the greatest entry in front, so the comparison is turned round to have
  // the earliest there.
  std::push_heap(heap.begin(), heap.end(),
                 [](const TimerEntry& a, const TimerEntry& b) { return earlier(b.date, b.order, a.date, a.order); });
  ++heapEntries_;
  // Entries of moved and removed timers pile up only so far: then the heaps are made anew.
  if (heapEntries_ > 2 * timers_.size() + 64) {
    // With 10 timers the limit is 84, so the 85th entry brings a rebuild that leaves one entry per
    // timer.
    for (auto& h : heaps_) h.clear();
    heapEntries_ = 0;
    for (auto& [pointer, state] : timers_) {
      auto& target = heaps_[size_t(pointer->modeNumber())];
      target.push_back({pointer->fireDate(), state.order, pointer});
      ++heapEntries_;
    }
    for (auto& h : heaps_)
      std::make_heap(h.begin(), h.end(), [](const TimerEntry& a, const TimerEntry& b) {
        return earlier(b.date, b.order, a.date, a.order);
      });
  }
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
  {
    std::lock_guard lock(mutex_);
    timers_[timer.get()] = TimerState{timer, nextTimerOrder_++};
    pushTimer(timer.get(), timer->fireDate());
  }
  wakeUp();
}

void RunLoop::removeTimer(const Timer* timer) {
  // Declared before the lock and so destroyed after it: a timer whose last reference this is dies
  // with mutex_ free.
  std::shared_ptr<Timer> keep;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = timers_.find(timer);
  if (it != timers_.end()) {
    keep = std::move(it->second.timer);
    timers_.erase(it);
  }
}

void RunLoop::timerMoved(const Timer* timer, double fireDate) {
  std::lock_guard lock(mutex_);
  pushTimer(timer, fireDate);
}

std::string RunLoop::currentMode() const {
  std::lock_guard lock(mutex_);
  return modeStack_.empty() ? std::string(kDefaultRunLoopMode) : modeName(modeStack_.back());
}

// The caller holds mutex_. Although const, this trims stale entries off the heaps. Infinity means
// that no timer is waiting in this mode or the common ones.
double RunLoop::nextTimerDateLocked(int mode) const {
  double next = std::numeric_limits<double>::infinity();
  for (int m : {mode, kCommonModes}) {
    if (size_t(m) >= heaps_.size()) continue;
    auto& heap = heaps_[size_t(m)];
    // Drop the entries that no longer stand for their timer's date.
    while (!heap.empty()) {
      const TimerEntry& top = heap.front();
      auto it = timers_.find(top.timer);
      if (it != timers_.end() && top.timer->fireDate() == top.date) break;
      std::pop_heap(heap.begin(), heap.end(),
                    [](const TimerEntry& a, const TimerEntry& b) { return earlier(b.date, b.order, a.date, a.order); });
      heap.pop_back();
      --heapEntries_;
    }
    if (!heap.empty()) next = std::min(next, heap.front().date);
    // If mode is itself the common one, both rounds would visit the same heap.
    if (m == kCommonModes) break;
  }
  return next;
}

double RunLoop::nextTimerDate(const std::string& mode) const {
  std::lock_guard lock(mutex_);
  return nextTimerDateLocked(modeNumber(mode));
}

bool RunLoop::fireTimers(int mode) {
  // Read once for the whole pass, so a repeating timer that falls due again while handlers run
  // waits for the next pass.
  double now = Clock::current().monotonic();
  struct Due {
    double date;
    uint64_t order;
    std::shared_ptr<Timer> timer;
  };
  std::vector<Due> due;
  {
    std::lock_guard lock(mutex_);
    for (int m : {mode, kCommonModes}) {
      if (size_t(m) < heaps_.size()) {
        auto& heap = heaps_[size_t(m)];
        while (!heap.empty() && heap.front().date <= now) {
          TimerEntry top = heap.front();
          std::pop_heap(heap.begin(), heap.end(), [](const TimerEntry& a, const TimerEntry& b) {
            return earlier(b.date, b.order, a.date, a.order);
          });
          heap.pop_back();
          --heapEntries_;
          auto it = timers_.find(top.timer);
          if (it == timers_.end() || top.timer->fireDate() != top.date) continue;  // moved or gone
          // A timer added twice can have two entries with the same date, but it fires once per
          // pass.
          if (std::any_of(due.begin(), due.end(), [&](const Due& d) { return d.timer.get() == top.timer; })) continue;
          due.push_back({top.date, top.order, it->second.timer});
        }
      }
      if (m == kCommonModes) break;
    }
  }
  if (due.empty()) return false;
  // The entries were taken heap by heap, so the timers of the two modes must be merged by date.
  std::sort(due.begin(), due.end(),
            [](const Due& a, const Due& b) { return earlier(a.date, a.order, b.date, b.order); });
  for (auto& d : due) {
    d.timer->fireFromLoop(now);
    // A repeating timer has its next date now (unless its handler moved it, which made an entry).
    std::lock_guard lock(mutex_);
    // A timer removed by a handler gets no new entry, and neither does one whose date has not
    // changed, so it does not fire again in the next pass.
    if (timers_.count(d.timer.get())) {
      double next = d.timer->fireDate();
      if (next != d.date) pushTimer(d.timer.get(), next);
    }
  }
  return true;
}

void RunLoop::fireDueTimers(const std::string& mode) { fireTimers(modeNumber(mode)); }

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
      // Earlier work may have run the loop itself and emptied the queue below count.
      if (posted_.empty()) break;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    if (work) work();
  }
  return count > 0;
}

bool RunLoop::runOnce(double maxWait, const std::string& modeText) {
  const int mode = modeNumber(modeText);
  {
    std::lock_guard lock(mutex_);
    modeStack_.push_back(mode);
  }
  // A destructor takes the mode off even if a handler throws. Passes can nest, so the modes form a
  // stack.
  struct PopMode {
    RunLoop* loop;
    ~PopMode() {
      std::lock_guard lock(loop->mutex_);
      loop->modeStack_.pop_back();
    }
  } popMode{this};

  bool ran = runPosted();
  ran = fireTimers(mode) || ran;

  // After running something the pass only polls, so sources get their turn and the caller regains
  // control without a wait.
  double wait = ran ? 0 : maxWait;
  double next = std::numeric_limits<double>::infinity();
  {
    std::lock_guard lock(mutex_);
    // Work posted from the loop's own thread writes no wake-up, so without this look the wait
    // would sleep over it.
    if (!posted_.empty()) wait = 0;
    if (wait > 0) next = nextTimerDateLocked(mode);
  }
  if (wait > 0 && std::isfinite(next)) {
    Clock& clock = Clock::current();
    // The dates of a manual clock say nothing about real time, so they do not shorten the wait.
    if (!clock.isManual()) wait = std::min(wait, std::max(0.0, next - clock.monotonic()));
  }
  // Rounded up so that a wait of 0.0004 s becomes 1 ms, not 0, which would spin until the timer is
  // due. -1 waits without limit, and a finite wait is cut to an hour.
  int timeoutMs;
  if (!std::isfinite(wait))
    timeoutMs = -1;
  else
    timeoutMs = int(std::ceil(std::max(0.0, std::min(wait, 3600.0)) * 1000.0));

  epoll_event events[32];
  // A wait broken by a signal returns -1; the loop and the test after it are then skipped and the
  // pass ends.
  int n = ::epoll_wait(epoll_, events, 32, timeoutMs);
  for (int i = 0; i < n; ++i) {
    uint64_t id = events[i].data.u64;
    if (id == 0) {
      uint64_t v;
      // Reading sets the counter back to 0; otherwise the descriptor would stay ready and every
      // later wait would return at once.
      [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
      continue;
    }
    std::shared_ptr<Source> source;
    {
      std::lock_guard lock(mutex_);
      auto it = sources_.find(id);
      // The shared copy keeps the handler alive if it removes its own source while running.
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
  // Stops are counted, not flagged: one made before run begins does not end it, while a single
  // later stop ends all nested runs of this loop.
  int stopsAtStart = stopRequests_.load();
  while (stopRequests_.load() == stopsAtStart) runOnce(std::numeric_limits<double>::infinity(), mode);
}

void RunLoop::stop() {
  // Counted before the wake-up, so the woken loop sees the new number.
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
    // The predicate is asked first, so a condition already met gives true even when a stop has
    // come in.
    if (stopRequests_.load() != stopsAtStart) return false;
    double left = deadline - Clock::current().monotonic();
    if (manual) left = std::min(left, realDeadline - realNow());
    // One last look, since the predicate may have come true after the test at the top of the loop.
    if (left <= 0) return predicate ? predicate() : false;
    // Work on other threads can make the predicate true without waking this loop:
    // look again at least every 50 ms.
    runOnce(predicate ? std::min(left, 0.05) : left, mode);
  }
}

// With no predicate the run ends at the deadline or at a stop, and the result is false either way.
void RunLoop::runFor(double seconds, const std::string& mode) { runUntil(nullptr, seconds, mode); }

}  // namespace platform
