/*
 * Checks pull-to-refresh at the top of a scroll view and load-more at its end, using simulated
 * touches and a clock the tests advance by hand. A pull moves the header from idle to pulling, and
 * the release starts the refresh, which holds the content open with an inset until endRefreshing
 * removes it. Ending also stores the time in the user defaults, from which the header builds its
 * last-updated line. The footer does the same past the end of the content, until it is told there
 * is no more data.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "UITestWindow.h"
#include "platform/Directories.h"
#include "platform/UserDefaults.h"
#include "ui/RefreshBackFooter.h"
#include "ui/RefreshHeader.h"
#include "ui/ScrollView.h"

using namespace ui;

namespace {

class RefreshTest : public UITestWindow {
 protected:
  void SetUp() override {
    UITestWindow::SetUp();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): set before the test starts a thread that could read it
    setenv("TZ", "UTC", 1);
    // Makes the C library take over the TZ value just set, so that local times come out in UTC on
    // every machine.
    tzset();
    // A completed refresh stores its time under this key. Removing it first lets a test start from
    // the no-record text, whatever ran before.
    platform::UserDefaults::standard().remove(RefreshHeader::kDefaultLastUpdatedTimeKey);
    scroll = ScrollView::make({0, 0, 375, 600});
    scroll->setContentSize({375, 2000});
    window->addSubview(scroll);
  }
  std::shared_ptr<ScrollView> scroll;
};

TEST_F(RefreshTest, PullingPastTheHeaderRefreshesAndEndingStoresTheTime) {
  int refreshes = 0;
  auto header = RefreshHeader::make([&] { ++refreshes; });
  header->setAutomaticallyChangeAlpha(true);
  scroll->addSubview(header);
  layout();
  EXPECT_EQ(header->frame(), Rect(0, -RefreshHeader::kHeight, 375, RefreshHeader::kHeight));
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), "最后更新：无记录");
  EXPECT_EQ(header->stateLabel()->text(), "下拉可以刷新");

  // A pull of 80 points shows 40 (damped): not yet past the 54-point header.
  auto id = drag({200, 100}, {200, 180}, 8, 0.4, false);
  EXPECT_EQ(header->state(), RefreshState::Idle);
  EXPECT_NEAR(header->alpha(), 40.0 / 54, 0.02);
  // On to 160 points (80 shown): pulling.
  for (int i = 1; i <= 8; ++i) {
    advance(0.05);
    // The finger goes on from 180 to 260 in steps of 10, which makes 160 points in all from its
    // start at 100.
    window->touchRouter().touchMoved(id, {200, 180 + 10.0 * i});
  }
  EXPECT_EQ(header->state(), RefreshState::Pulling);
  EXPECT_EQ(header->stateLabel()->text(), "松开立即刷新");
  advance(0.3);
  // A pause and a move to the same point let the finger come to rest, so the release starts the
  // refresh by distance and not by speed.
  window->touchRouter().touchMoved(id, {200, 260});
  window->touchRouter().touchEnded(id, {200, 260});
  EXPECT_EQ(header->state(), RefreshState::Refreshing);
  EXPECT_EQ(header->stateLabel()->text(), "正在加载...");
  EXPECT_EQ(refreshes, 1);
  EXPECT_DOUBLE_EQ(scroll->contentInset().top, RefreshHeader::kHeight);
  advance(2);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -RefreshHeader::kHeight);  // springs to the header, not past it

  header->endRefreshing();
  EXPECT_EQ(header->state(), RefreshState::Idle);
  EXPECT_DOUBLE_EQ(scroll->contentInset().top, 0);
  advance(1);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
  auto stored = platform::UserDefaults::standard().number(RefreshHeader::kDefaultLastUpdatedTimeKey);
  // The time was stored when endRefreshing ran, and the clock has since been advanced by 1 second.
  EXPECT_DOUBLE_EQ(stored, clock->now() - 1);
  // A find from the end limited to position 0 is a prefix test: the text must begin with the
  // wording for today, and the hour after it is left open.
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text().value().rfind("最后更新：今天 ", 0), 0u);
}

TEST_F(RefreshTest, IgnoredTopInsetRaisesTheHeaderAndTheThreshold) {
  auto header = RefreshHeader::make();
  header->setIgnoredScrollViewContentInsetTop(44);
  scroll->addSubview(header);
  EXPECT_DOUBLE_EQ(header->frame().y(), -(54 + 44));
  dragAndHold({200, 100}, {200, 280});  // 90 shown: past 54, not past 98
  EXPECT_EQ(header->state(), RefreshState::Idle);
  // No finger is involved here, so the threshold of 54 + 44 = 98 does not have to be pulled; the
  // offset still ends at -98, where the raised header is in full view.
  header->beginRefreshing();  // by code: scrolls to show it
  EXPECT_EQ(header->state(), RefreshState::Refreshing);
  advance(1);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -98);
}

TEST_F(RefreshTest, ACustomLastUpdateTextAndAHiddenLabel) {
  auto header = RefreshHeader::make();
  header->lastUpdatedTimeText = [](std::optional<double> t) {
    return t ? std::string("some time") : std::string("never");
  };
  header->setLastUpdatedTimeKey("OtherListKey");
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), "never");
  header->lastUpdatedTimeLabel()->setHidden(true);
  // With a stored value the function would now return "some time", so an unchanged "never" shows
  // that the hidden label was skipped.
  platform::UserDefaults::standard().set("OtherListKey", 1.0);
  header->updateLastUpdatedTime();
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), "never");  // a hidden line is left alone
  // SetUp clears only the default key, so this test removes its own.
  platform::UserDefaults::standard().remove("OtherListKey");
}

TEST_F(RefreshTest, BackFooterLoadsWhenPulledPastTheEndUntilThereIsNoMore) {
  int loads = 0;
  auto footer = RefreshBackFooter::make([&] { ++loads; });
  scroll->addSubview(footer);
  EXPECT_DOUBLE_EQ(footer->frame().y(), 2000);
  // 2000 points of content in a 600-point view end at offset 2000 - 600 = 1400.
  scroll->setContentOffset({0, 1400});  // the end of the content at the bottom edge
  dragAndHold({200, 500}, {200, 300});  // 200 up: 100 past the end
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(footer->state(), RefreshState::Refreshing);
  EXPECT_EQ(footer->stateLabel()->text(), "正在加载更多...");
  EXPECT_DOUBLE_EQ(scroll->contentInset().bottom, RefreshBackFooter::kHeight);
  footer->endRefreshingWithNoMoreData();
  EXPECT_EQ(footer->stateLabel()->text(), "加载完毕");
  EXPECT_DOUBLE_EQ(scroll->contentInset().bottom, 0);
  advance(1);
  dragAndHold({200, 500}, {200, 300});
  EXPECT_EQ(loads, 1);  // no more data: pulls do nothing
}

}  // namespace
