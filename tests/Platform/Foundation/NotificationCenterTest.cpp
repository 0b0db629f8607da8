/*
 * Exercises the one shared NotificationCenter, whose post calls matching observers on the calling
 * thread before it returns. The center outlives each test while the handlers capture locals by
 * reference, so every observer has to be removed before its test ends.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/NotificationCenter.h"

using namespace platform;

TEST(NotificationCenterTest, PostsSynchronouslyOnThePostingThreadWithUserInfo) {
  auto& center = NotificationCenter::defaultCenter();
  std::thread::id seenOn;
  nlohmann::json seenInfo;
  auto token = center.addObserver("test.a", [&](const Notification& n) {
    seenOn = std::this_thread::get_id();
    seenInfo = n.userInfo;
  });
  std::thread poster([&] { center.post("test.a", nullptr, {{"status", 2}}); });
  // Joining orders the handler's writes before the reads below, so no lock is needed.
  poster.join();
  EXPECT_EQ(seenInfo["status"], 2);
  EXPECT_NE(seenOn, std::this_thread::get_id());
  center.removeObserver(token);
}

TEST(NotificationCenterTest, FiltersByNameAndObjectAndStopsAfterRemoval) {
  auto& center = NotificationCenter::defaultCenter();
  int sender = 0, other = 0;
  int byName = 0, byObject = 0;
  auto t1 = center.addObserver("test.b", [&](const Notification&) { ++byName; });
  // The sender is compared by address: of the three posts, byName counts the two named test.b and
  // byObject only the one from sender.
  auto t2 = center.addObserver(
      "test.b", [&](const Notification&) { ++byObject; }, &sender);
  center.post("test.b", &sender);
  center.post("test.b", &other);
  center.post("test.c", &sender);
  EXPECT_EQ(byName, 2);
  EXPECT_EQ(byObject, 1);
  center.removeObserver(t1);
  center.removeObserver(t2);
  center.post("test.b", &sender);
  EXPECT_EQ(byName, 2);
  EXPECT_EQ(byObject, 1);
}

TEST(NotificationCenterTest, AnObserverRemovedDuringAPostIsNotCalled) {
  auto& center = NotificationCenter::defaultCenter();
  NotificationCenter::Token second = 0;
  bool secondCalled = false;
  // The token is captured by reference because second is assigned only after this observer is
  // added. The removal takes effect within the running post, so a list of observers fixed at its
  // start would not do.
  auto first = center.addObserver("test.d", [&](const Notification&) { center.removeObserver(second); });
  second = center.addObserver("test.d", [&](const Notification&) { secondCalled = true; });
  center.post("test.d");
  EXPECT_FALSE(secondCalled);
  center.removeObserver(first);
}

TEST(NotificationCenterTest, ObserverTokenRemovesOnDestruction) {
  int calls = 0;
  {
    ObserverToken token(
        NotificationCenter::defaultCenter().addObserver("test.e", [&](const Notification&) { ++calls; }));
    NotificationCenter::defaultCenter().post("test.e");
  }
  // The token's scope has closed, so this post reaches no observer and calls stays at 1.
  NotificationCenter::defaultCenter().post("test.e");
  EXPECT_EQ(calls, 1);
}
