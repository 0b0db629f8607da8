/*
 * Runs work on the main run loop, on a shared pool of threads or on a serial queue's own thread,
 * at once or after a delay. sync() queues a job and waits on a semaphore the job signals, but runs
 * the work in place when the caller is already on that queue, and for the pool in every case.
 * Delayed work goes through scheduleOn(): main's timers sit on the main run loop, the others on
 * one timer thread that only forwards to the target queue. A timer source does nothing until
 * resume(), and cancel() ends it for good.
 */
#include "platform/DispatchQueue.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/Timer.h"

namespace platform {

namespace {

// The queue whose job this thread is running, compared by address in isCurrent(). Pool threads set
// it once, serial threads around each job.
thread_local const DispatchQueue* tlsCurrentQueue = nullptr;

class MainQueue final : public DispatchQueue {
 public:
  void async(std::function<void()> work) override { RunLoop::main().post(std::move(work)); }
  void sync(const std::function<void()>& work) override {
    // Posting and then waiting here would deadlock, as the main thread would be waiting for
    // itself.
    if (RunLoop::isMainThread()) {
      work();
      return;
    }
    DispatchSemaphore done;
    // Capturing by reference is enough, because wait() keeps this stack frame in place until the
    // job has signalled.
    RunLoop::main().post([&] {
      work();
      done.signal();
    });
    done.wait();
  }
  bool isCurrent() const override { return RunLoop::isMainThread(); }
  const std::string& label() const override { return label_; }
  Kind kind() const override { return Kind::Main; }

 private:
  std::string label_ = "com.apple.main-thread";
};

// A worker pool shared by global() and every serial queue's thread is not needed:
// the pool serves global(), and each serial queue has one thread of its own.
class GlobalQueue final : public DispatchQueue {
 public:
  GlobalQueue() {
    // hardware_concurrency() may return 0 when the count is unknown. With 0 or 2 the pool gets 4
    // threads, with 8 it gets 8.
    unsigned n = std::max(4u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      std::thread([this] { work(); }).detach();
    }
  }
  void async(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    cv_.notify_one();
  }
  // Jobs here have no order to keep, so the caller's thread does the work without waiting for a
  // free worker.
  void sync(const std::function<void()>& work) override { work(); }
  bool isCurrent() const override { return tlsCurrentQueue == this; }
  const std::string& label() const override { return label_; }
  Kind kind() const override { return Kind::Global; }

 private:
  void work() {
    tlsCurrentQueue = this;
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        // Taken out under the lock but run after it is released, so a job can queue more work and
        // other workers can go on.
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      if (job) job();
    }
  }
  std::string label_ = "com.apple.root.default-qos";
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

class SerialQueue final : public DispatchQueue {
 public:
  explicit SerialQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    state_->owner = this;
    // The thread shares the state and never touches the queue object, which may be destroyed while
    // jobs are still waiting.
    auto state = state_;
    std::thread([state] { run(state); }).detach();
  }
  ~SerialQueue() override {
    {
      std::lock_guard lock(state_->mutex);
      // Closing does not discard work: the thread first runs what is queued, then leaves. Those
      // jobs see no current queue, since the owner is cleared here.
      state_->closing = true;
      state_->owner = nullptr;
    }
    state_->cv.notify_all();
  }
  void async(std::function<void()> work) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->queue.push_back(std::move(work));
    }
    state_->cv.notify_one();
  }
  void sync(const std::function<void()>& work) override {
    // The queue's only thread cannot wait for a job it would have to run itself. Nested work
    // therefore runs at once, ahead of jobs already queued.
    if (isCurrent()) {
      work();
      return;
    }
    DispatchSemaphore done;
    async([&] {
      work();
      done.signal();
    });
    done.wait();
  }
  bool isCurrent() const override { return tlsCurrentQueue == this; }
  const std::string& label() const override { return state_->label; }
  Kind kind() const override { return Kind::Serial; }

 private:
  struct State {
    std::string label;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    bool closing = false;
    const DispatchQueue* owner = nullptr;
  };
  static void run(std::shared_ptr<State> state) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(state->mutex);
        state->cv.wait(lock, [&] { return !state->queue.empty() || state->closing; });
        if (state->queue.empty()) return;  // closing and drained
        job = std::move(state->queue.front());
        state->queue.pop_front();
        // Read under the lock because the destructor clears the owner under the same lock.
        tlsCurrentQueue = state->owner;
      }
      if (job) job();
      tlsCurrentQueue = nullptr;
    }
  }
  std::shared_ptr<State> state_;
};

// The thread whose run loop holds the timers of after() and of timer sources on queues
// other than main; when one fires, its work is handed to its queue.
RunLoop& timerLoop() {
  static RunLoop* loop = [] {
    // Lives on the creator's stack, which is sound because the creator spins until the pointer is
    // stored and the new thread does not use it afterwards.
    std::atomic<RunLoop*> made{nullptr};
    std::thread([&made] {
      RunLoop& l = RunLoop::current();
      made.store(&l);
      l.run(kCommonRunLoopModes);
    }).detach();
    while (!made.load()) std::this_thread::yield();
    return made.load();
  }();
  return *loop;
}

std::shared_ptr<Timer> scheduleOn(DispatchQueue& queue, double seconds, bool repeats, std::function<void()> fire) {
  if (queue.kind() == DispatchQueue::Kind::Main) {
    auto timer = Timer::make(
        seconds, repeats, [fire = std::move(fire)](Timer&) { fire(); }, kCommonRunLoopModes);
    timer->schedule(RunLoop::main());
    RunLoop::main().wakeUp();
    return timer;
  }
  // The timer holds a serial queue until it fires, as the work would if it were already queued;
  // main() and global() live for the process.
  auto target = queue.weak_from_this().lock();
  // weak_from_this() gives nothing for a queue made with plain new, as global() does. That queue
  // is never freed, so a raw pointer will do.
  DispatchQueue* immortal = target ? nullptr : &queue;
  // Firing only queues a copy of the work, so a slow handler does not hold up the other timers on
  // the shared thread.
  auto timer = Timer::make(
      seconds, repeats,
      [fire = std::move(fire), target, immortal](Timer&) { (target ? *target : *immortal).async(fire); },
      kCommonRunLoopModes);
  timer->schedule(timerLoop());
  return timer;
}

}  // namespace

DispatchQueue& DispatchQueue::main() {
  static MainQueue* queue = new MainQueue();
  return *queue;
}

DispatchQueue& DispatchQueue::global() {
  static GlobalQueue* queue = new GlobalQueue();
  return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const std::string& label) {
  // Ownership by shared_ptr is what lets scheduleOn() keep the queue alive for a pending timer.
  return std::make_shared<SerialQueue>(label);
}

void DispatchQueue::after(double seconds, std::function<void()> work) {
  // The timer is not handed back, so this work cannot be cancelled; a DispatchTimerSource can.
  scheduleOn(*this, seconds, false, std::move(work));
}

DispatchSemaphore::DispatchSemaphore(long value) : value_(value) {}

void DispatchSemaphore::signal() {
  // Notified under the lock: a waiter that returns may destroy the semaphore at once (sync()
  // keeps one on its stack), so the signaller must be done with it before the waiter can wake.
  std::lock_guard lock(mutex_);
  ++value_;
  cv_.notify_one();
}

bool DispatchSemaphore::wait(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  // Infinity and NaN both mean no time limit. A negative finite time counts as 0: wait(-1) takes a
  // signal already there, or returns false at once and leaves the count alone.
  if (!std::isfinite(timeoutSeconds)) {
    cv_.wait(lock, [&] { return value_ > 0; });
  } else {
    auto span = std::chrono::duration<double>(std::max(0.0, timeoutSeconds));
    if (!cv_.wait_for(lock, span, [&] { return value_ > 0; })) return false;
  }
  --value_;
  return true;
}

struct DispatchTimerSource::State {
  DispatchQueue* queue;
  std::shared_ptr<DispatchQueue> keep;  // a serial queue stays alive while the source does
  double interval;
  bool repeats;
  std::function<void()> handler;
  // Atomic because the timer's callback reads it without taking the mutex.
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::shared_ptr<Timer> timer;
};

DispatchTimerSource::DispatchTimerSource(DispatchQueue& queue, double interval, bool repeats,
                                         std::function<void()> handler)
    : state_(std::make_shared<State>()) {
  state_->queue = &queue;
  state_->keep = queue.weak_from_this().lock();
  state_->interval = interval;
  state_->repeats = repeats;
  state_->handler = std::move(handler);
}

DispatchTimerSource::~DispatchTimerSource() { cancel(); }

void DispatchTimerSource::resume() {
  std::lock_guard lock(state_->mutex);
  // A second resume() is ignored, even after a one-shot has fired, since the timer pointer stays
  // set. After cancel() the pointer is empty, and the flag is what prevents a restart.
  if (state_->timer || state_->cancelled) return;
  // The state owns the timer and the timer owns this callback, so a strong pointer would form a
  // cycle.
  std::weak_ptr<State> weak = state_;
  state_->timer = scheduleOn(*state_->queue, state_->interval, state_->repeats, [weak] {
    // Checked again here because a firing may already be queued when cancel() is called. The
    // locked pointer keeps the handler alive while it runs.
    if (auto s = weak.lock(); s && !s->cancelled && s->handler) s->handler();
  });
}

void DispatchTimerSource::cancel() {
  std::shared_ptr<Timer> timer;
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    timer = std::move(state_->timer);
  }
  // Called after the mutex is released, so the timer's teardown never runs under it. A handler
  // that is already running is not waited for.
  if (timer) timer->invalidate();
}

bool DispatchTimerSource::isCancelled() const { return state_->cancelled; }

}  // namespace platform
