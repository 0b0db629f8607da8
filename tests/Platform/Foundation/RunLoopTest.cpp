/*
 * Tests the run loop through posted work, timers, modes, nested runs, descriptor sources and posts
 * from other threads. The fixture puts a manual clock in place, so timers come due only when a
 * test calls advance, which fires them itself and stops the clock at each one's date on the way.
 * Work queued with post needs a pass of the loop instead, through runOnce or runUntil.
 */
#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"

using namespace platform;

class RunLoopTest : public ::testing::Test {
 protected:
  // Held for the whole test, so dates computed from monotonic() move only by what advance adds.
  ManualClockGuard clock;
  RunLoop& loop = RunLoop::current();
};

TEST_F(RunLoopTest, PostedWorkRunsInOrderAndWorkPostedByWorkWaitsForTheNextPass) {
  std::vector<int> order;
  loop.post([&] {
    order.push_back(1);
    loop.post([&] { order.push_back(3); });
  });
  loop.post([&] { order.push_back(2); });
  // A pass takes just the work queued when it begins, so 3, posted by the first handler, is left
  // for the next one. Work that keeps posting itself therefore can't keep a pass from ending.
  loop.runOnce(0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  loop.runOnce(0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, ManualClockFiresTimersInTimeOrderAtTheirOwnTime) {
  std::vector<std::pair<int, double>> fired;
  double start = clock->monotonic();
  auto t3 = Timer::scheduled(3, false, [&](Timer&) { fired.push_back({3, clock->monotonic() - start}); });
  auto t1 = Timer::scheduled(1, false, [&](Timer&) { fired.push_back({1, clock->monotonic() - start}); });
  auto t2 = Timer::scheduled(2, false, [&](Timer&) { fired.push_back({2, clock->monotonic() - start}); });
  clock->advance(0.5);
  EXPECT_TRUE(fired.empty());
  clock->advance(10);
  ASSERT_EQ(fired.size(), 3u);
  // The clock goes from 0.5 to 10.5 in one call, yet each handler reads its own due time, and the
  // order follows the dates, not the order of creation.
  EXPECT_EQ(fired[0], std::make_pair(1, 1.0));
  EXPECT_EQ(fired[1], std::make_pair(2, 2.0));
  EXPECT_EQ(fired[2], std::make_pair(3, 3.0));
  EXPECT_FALSE(t1->isValid());  // a one-shot timer is done once fired
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsScheduleAndStopsWhenInvalidated) {
  std::vector<double> at;
  double start = clock->monotonic();
  std::shared_ptr<Timer> timer = Timer::scheduled(1.0, true, [&](Timer& t) {
    at.push_back(clock->monotonic() - start);
    // Invalidating from inside the handler ends the repeats at once: the next advance runs to
    // 12.5, but the list still stops at 3.
    if (at.size() == 3) t.invalidate();
  });
  clock->advance(2.5);
  EXPECT_EQ(at, (std::vector<double>{1, 2}));
  clock->advance(10);
  EXPECT_EQ(at, (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, RepeatingTimerDoesNotDriftWhenItsHandlerTakesTime) {
  std::vector<double> at;
  double start = clock->monotonic();
  auto timer = Timer::scheduled(1.0, true, [&](Timer&) {
    at.push_back(clock->monotonic() - start);
    clock->advance(0.3);  // the handler's own work must not move the schedule
  });
  clock->advance(3);
  EXPECT_EQ(at, (std::vector<double>{1, 2, 3}));
  // Each date is the previous date plus the interval, not the handler's end plus the interval.
  // After ticks at 1, 2 and 3 the next is due at 4.0, although every handler used up 0.3 seconds.
  EXPECT_DOUBLE_EQ(timer->fireDate() - start, 4.0);
  timer->invalidate();
}

TEST_F(RunLoopTest, MovedTimersFireAtTheirNewDatesAndEqualDatesInTheOrderAdded) {
  std::vector<std::string> fired;
  // The name is kept as a bare pointer, which lasts because the callers pass string literals.
  auto record = [&](const char* name) { return [&fired, name](Timer&) { fired.push_back(name); }; };
  auto late = Timer::scheduled(1, false, record("late"));
  auto first = Timer::scheduled(2, false, record("first"));
  auto second = Timer::scheduled(2, false, record("second"));
  auto repeating = Timer::scheduled(0.5, true, record("tick"));
  late->setFireDate(clock->monotonic() + 3);   // later than it was
  // Setting an unchanged date doesn't put first behind second, which shares that date.
  first->setFireDate(clock->monotonic() + 2);  // the same date again
  clock->advance(1.5);
  EXPECT_EQ(fired, (std::vector<std::string>{"tick", "tick", "tick"}));
  repeating->invalidate();
  fired.clear();
  clock->advance(2);
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second", "late"}));
  // Many timers moved many times: each fires once, in date order.
  fired.clear();
  std::vector<std::shared_ptr<Timer>> timers;
  std::vector<int> order;
  timers.reserve(200);
  for (int i = 0; i < 200; ++i)
    timers.push_back(Timer::scheduled(100, false, [&order, i](Timer&) { order.push_back(i); }));
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 200; ++i) timers[size_t(i)]->setFireDate(clock->monotonic() + 1 + (199 - i) * 0.01 + round);
  // The last round leaves timer i due in 3 + (199 - i) * 0.01 seconds, so timer 199 fires at 3.00
  // and timer 0 at 4.99. A date left over from an earlier round would show up as an extra or
  // misplaced entry.
  clock->advance(10);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[size_t(i)], 199 - i);
}

TEST_F(RunLoopTest, InvalidatedTimerNeverFires) {
  bool fired = false;
  auto timer = Timer::scheduled(1, false, [&](Timer&) { fired = true; });
  timer->invalidate();
  clock->advance(5);
  // The extra pass shows that no firing was left waiting in the queue either.
  loop.runOnce(0);
  EXPECT_FALSE(fired);
}

TEST_F(RunLoopTest, NonPositiveIntervalIsASafeMinimum) {
  int fires = 0;
  auto once = Timer::scheduled(0, false, [&](Timer&) { ++fires; });
  auto negative = Timer::scheduled(-5, true, [&](Timer& t) {
    ++fires;
    t.invalidate();
  });
  // Zero and negative intervals are raised to a small positive one, short enough for both timers
  // to fire within the millisecond below. The repeating timer invalidates itself, which holds the
  // count at two.
  EXPECT_GT(negative->interval(), 0);
  clock->advance(0.001);
  EXPECT_EQ(fires, 2);
}

TEST_F(RunLoopTest, DefaultModeTimerWaitsWhileTheLoopRunsInAnotherMode) {
  bool defaultFired = false, commonFired = false;
  auto d = Timer::scheduled(
      1, false, [&](Timer&) { defaultFired = true; }, kDefaultRunLoopMode);
  auto c = Timer::scheduled(
      1, false, [&](Timer&) { commonFired = true; }, kCommonRunLoopModes);
  // Advance from inside a pass of the loop running in a private mode.
  loop.post([&] { clock->advance(2); });
  loop.runOnce(0, "tracking");
  EXPECT_TRUE(commonFired);
  EXPECT_FALSE(defaultFired);
  // The date of d passed while the loop ran in "tracking". The timer stays due instead of being
  // dropped, and fires in this pass without the clock moving again.
  loop.runOnce(0, kDefaultRunLoopMode);
  EXPECT_TRUE(defaultFired);
}

TEST_F(RunLoopTest, NestedRunUntilServesWorkPostedFromInsideAHandler) {
  bool inner = false, outerDone = false;
  loop.post([&] {
    loop.post([&] { inner = true; });
    // The outer handler is still on the stack here, so this nested run has to serve the queue
    // itself or inner could never become true.
    EXPECT_TRUE(loop.runUntil([&] { return inner; }, 5));
    outerDone = true;
  });
  EXPECT_TRUE(loop.runUntil([&] { return outerDone; }, 5));
  EXPECT_TRUE(inner);
}

// The loop's own thread does not signal itself: what it posts from a handler is seen before the
// loop waits again (were it not, the second pass would sit out its hour).
TEST_F(RunLoopTest, WorkPostedOnTheLoopsOwnThreadRunsWithoutWaiting) {
  bool ran = false;
  loop.post([&] { loop.post([&] { ran = true; }); });
  loop.runOnce(0);
  loop.runOnce(3600);
  EXPECT_TRUE(ran);
}

// Outside the fixture no manual clock is in place, so the 0.05 seconds pass in real time.
TEST(RunLoopRealClockTest, RunUntilGivesUpAtItsTimeout) {
  EXPECT_FALSE(RunLoop::current().runUntil([] { return false; }, 0.05));
}

TEST_F(RunLoopTest, RunUntilUnderTheManualClockEndsWhenTheClockPassesTheTimeout) {
  // The timeout is measured on the manual clock: moving it by 10 passes the limit of 5, and
  // runUntil gives up without a real wait.
  loop.post([&] { clock->advance(10); });
  EXPECT_FALSE(loop.runUntil([] { return false; }, 5));
}

TEST_F(RunLoopTest, FileDescriptorSourceReportsReadableData) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string got;
  uint64_t source = loop.addSource(fds[0], EPOLLIN, [&](uint32_t) {
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // A failed read gives -1, which would turn into a huge length as size_t. Text is appended
    // because a stream may deliver the four bytes in pieces.
    if (n > 0) got.append(buf, size_t(n));
  });
  ASSERT_NE(source, 0u);
  std::thread writer([&] { ASSERT_EQ(::write(fds[1], "ping", 4), 4); });
  EXPECT_TRUE(loop.runUntil([&] { return got == "ping"; }, 5));
  writer.join();
  // The source goes before its descriptor is closed, since the number could be reused and the
  // handler would then read from something else.
  loop.removeSource(source);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(RunLoopTest, OtherThreadsPostToTheMainLoop) {
  // The fixture's loop belongs to the current thread, so this makes it the main loop that the
  // workers post to; otherwise the wait below would run the wrong one.
  ASSERT_TRUE(RunLoop::isMainThread());
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 100; ++j) RunLoop::main().post([&] { ++ran; });
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(loop.runUntil([&] { return ran == 400; }, 5));
}
