/*
 * Checks that runOnMainThread calls its work directly on the main thread and otherwise queues it
 * for the main run loop without blocking the caller. The tests need to run on the main thread
 * themselves.
 */
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"

namespace {

using namespace platform;

TEST(MainThreadTest, RunsAtOnceOnTheMainThread) {
  bool ran = false;
  runOnMainThread([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(MainThreadTest, WorkFromAnotherThreadWaitsForTheMainLoopAndKeepsItsOrder) {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<bool> queued{false};
  std::atomic<bool> ranOnWorker{false};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      runOnMainThread([&, i] {
        if (!RunLoop::isMainThread()) ranOnWorker = true;
        std::lock_guard lock(mutex);
        order.push_back(i);
      });
    }
    queued = true;
  });
  // This returns although the main loop has not turned yet, because the worker only queues;
  // waiting for the work there would deadlock.
  worker.join();
  ASSERT_TRUE(queued);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty());  // nothing ran on the worker
  }
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] {
        std::lock_guard lock(mutex);
        return order.size() == 3;
      },
      5));
  EXPECT_FALSE(ranOnWorker);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

}  // namespace
