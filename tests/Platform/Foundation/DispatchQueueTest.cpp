/*
 * Checks the queues, the timer source and the semaphore for order, re-entry, timing and lifetime.
 * Tests of delayed work install a manual clock and advance it, so due times are exact. Main-queue
 * work then runs during the advance on the test's own thread and may touch plain variables. Work
 * on other threads hands its results back through atomics, semaphores or sync(), and waits for it
 * are mostly limited to 5 real seconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/RunLoop.h"

using namespace platform;

TEST(DispatchQueueTest, SerialQueueRunsOneBlockAtATimeInOrder) {
  auto queue = DispatchQueue::serial("test.serial");
  std::atomic<int> running{0}, maxRunning{0};
  std::vector<int> order;
  // i is copied because the loop moves on before the blocks run. The other locals are captured by
  // reference and must outlive all 50 blocks.
  for (int i = 0; i < 50; ++i)
    queue->async([&, i] {
      // The count includes this block, so any overlap would give 2 or more.
      int now = ++running;
      maxRunning = std::max(maxRunning.load(), now);
      order.push_back(i);
      // Gives another thread a chance to step in while this block still counts as running.
      std::this_thread::yield();
      --running;
    });
  // The empty block queues up behind the 50 others, so its return means they are done and order
  // can be read without a lock.
  queue->sync([] {});
  EXPECT_EQ(maxRunning.load(), 1);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
}

TEST(DispatchQueueTest, SyncOntoItsOwnSerialQueueRunsInlineInsteadOfDeadlocking) {
  auto queue = DispatchQueue::serial("test.reentrant");
  bool inner = false;
  queue->sync([&] {
    EXPECT_TRUE(queue->isCurrent());
    // Waiting here for the queue would never end, since the queue is busy with the outer block.
    queue->sync([&] { inner = true; });
  });
  EXPECT_TRUE(inner);
  EXPECT_FALSE(queue->isCurrent());
}

TEST(DispatchQueueTest, SyncOntoTheMainQueueFromAWorkerRunsOnTheMainLoop) {
  ASSERT_TRUE(RunLoop::isMainThread());
  std::atomic<bool> ranOnMain{false}, workerDone{false};
  std::thread worker([&] {
    DispatchQueue::main().sync([&] { ranOnMain = RunLoop::isMainThread(); });
    workerDone = true;
  });
  // The main loop must run before the join: the worker is blocked until its block has run on this
  // thread.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return workerDone.load(); }, 5));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

// Both blocks stay inside release.wait(), so started reaches 2 in time only if they are in flight
// together.
TEST(DispatchQueueTest, GlobalQueueRunsWorkConcurrently) {
  DispatchSemaphore bothStarted(0), release(0), finished(0);
  std::atomic<int> started{0};
  for (int i = 0; i < 2; ++i)
    DispatchQueue::global().async([&] {
      if (++started == 2) bothStarted.signal();
      release.wait(5);
      finished.signal();
    });
  EXPECT_TRUE(bothStarted.wait(5));
  // One signal for each waiting block.
  release.signal();
  release.signal();
  // Both blocks use locals of this test, so it waits for each to finish before returning.
  EXPECT_TRUE(finished.wait(5));
  EXPECT_TRUE(finished.wait(5));
}

TEST(DispatchQueueTest, MainQueueAfterFollowsTheManualClock) {
  ManualClockGuard clock;
  std::vector<int> order;
  // The later block is submitted first, so the result shows that due time decides and not the
  // order of submission.
  DispatchQueue::main().after(2, [&] { order.push_back(2); });
  DispatchQueue::main().after(1, [&] { order.push_back(1); });
  clock->advance(1.5);
  EXPECT_EQ(order, (std::vector<int>{1}));
  // The clock now stands at 2.5, past the second due time.
  clock->advance(1);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTest, TimerSourceRepeatsUntilCancelled) {
  ManualClockGuard clock;
  int fires = 0;
  DispatchTimerSource source(DispatchQueue::main(), 1, true, [&] { ++fires; });
  source.resume();
  clock->advance(3.5);
  // With an interval of 1, the timer is due at 1, 2 and 3 within 3.5.
  EXPECT_EQ(fires, 3);
  source.cancel();
  clock->advance(3);
  EXPECT_EQ(fires, 3);
  EXPECT_TRUE(source.isCancelled());
}

TEST(DispatchQueueTest, AfterOnASerialQueueRunsThereOnceDue) {
  ManualClockGuard clock;
  auto queue = DispatchQueue::serial("test.after");
  std::atomic<bool> ran{false}, onQueue{false};
  queue->after(1, [&] {
    // Set before ran, because the test reads onQueue as soon as it sees ran.
    onQueue = queue->isCurrent();
    ran = true;
  });
  // Advancing only makes the block due; it runs on the queue's own thread, hence the wait below.
  clock->advance(2);
  EXPECT_TRUE(RunLoop::current().runUntil([&] { return ran.load(); }, 5));
  EXPECT_TRUE(onQueue);
}

// Thread-lifetime races: ThreadSanitizer (scripts/test's thread tree) reports each of these
// when the fault is back; the address sanitizer catches the use after free of the last two.

TEST(DispatchQueueTest, SyncReturnsOnlyOnceTheSignallerIsDoneWithItsSemaphore) {
  // sync() waits on a semaphore on its own stack and destroys it on return, possibly while the
  // queue's thread is still inside the signal.
  auto queue = DispatchQueue::serial("test.sync-race");
  int runs = 0;
  // Many short rounds make it likelier to hit the brief moment between wake-up and the end of the
  // signal.
  for (int i = 0; i < 2000; ++i) queue->sync([&] { ++runs; });
  EXPECT_EQ(runs, 2000);
}

TEST(DispatchQueueTest, AfterKeepsASerialQueueAliveUntilItFires) {
  ManualClockGuard clock;
  DispatchSemaphore ran(0);
  // A weak reference observes the queue without keeping it alive itself.
  std::weak_ptr<DispatchQueue> weak;
  {
    auto queue = DispatchQueue::serial("test.after-owner-gone");
    weak = queue;
    queue->after(1, [&] { ran.signal(); });
  }
  EXPECT_FALSE(weak.expired());  // held by the pending work, as by work already queued
  clock->advance(1);
  EXPECT_TRUE(ran.wait(5));
}

TEST(DispatchQueueTest, TimerSourceKeepsItsSerialQueueAlive) {
  ManualClockGuard clock;
  DispatchSemaphore fired(0);
  std::unique_ptr<DispatchTimerSource> source;
  {
    auto queue = DispatchQueue::serial("test.source-owner-gone");
    // The source gets only a reference to the queue, and the last outside owner is gone before
    // resume(). It must therefore hold the queue itself.
    source = std::make_unique<DispatchTimerSource>(*queue, 1, false, [&] { fired.signal(); });
  }
  source->resume();
  clock->advance(1);
  EXPECT_TRUE(fired.wait(5));
}

TEST(DispatchQueueTest, SemaphoreTimesOutWithoutASignal) {
  DispatchSemaphore semaphore(0);
  EXPECT_FALSE(semaphore.wait(0.01));
  // A signal given before the wait is remembered, so the next wait succeeds at once.
  semaphore.signal();
  EXPECT_TRUE(semaphore.wait(0.01));
}
