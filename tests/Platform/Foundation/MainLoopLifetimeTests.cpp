// The main run loop must outlive exit(): background work that reports to the main queue may
// still be running while static destructors run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/DispatchQueue.h"
#include "platform/RunLoop.h"

namespace {
platform::DispatchSemaphore* exiting;
platform::DispatchSemaphore* posted;

void reportAfterStaticsAreGone() {
  exiting->signal();
  posted->wait(5);
}
}  // namespace

TEST(MainLoopLifetime, PostingToMainDuringExitIsSafe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        exiting = new platform::DispatchSemaphore(0);
        posted = new platform::DispatchSemaphore(0);
        std::atexit(reportAfterStaticsAreGone);  // registered first, so it runs after later statics die
        platform::RunLoop::main();
        platform::DispatchQueue::global().async([] {
          exiting->wait(5);
          platform::DispatchQueue::main().async([] {});
          posted->signal();
        });
        std::exit(0);  // NOLINT(concurrency-mt-unsafe): exiting while a thread posts is what is tested
      },
      ::testing::ExitedWithCode(0), "");
}
