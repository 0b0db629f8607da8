/*
 * Checks the waiting HUD at two levels: KZWaitDialog, which puts a HUD over a chosen view, and
 * KZNetWaitDialog, which ties that HUD to one network exchange. A fake exchange stands in for a
 * real request and a small delegate supplies the screen. The results are read back from
 * ui::ShownRecord, which keeps hidden HUDs as well as visible ones. Both dialogs are shared
 * instances, so a HUD, exchange or delegate left behind by one test would reach the next; the
 * fixture's teardown clears all three.
 */
#include <thread>
#include <type_traits>

#include "KZNetWaitDialog.h"
#include "KZNetworkBase.h"
#include "KZWaitDialog.h"
#include "ScreenFixture.h"
#include "platform/RunLoop.h"
#include "ui/ProgressHUD.h"

namespace {

// An exchange that only counts cancels.
class FakeExchange : public KZNetworkBaseRequest {
 public:
  int cancels = 0;
  void requestWithSetup(const std::shared_ptr<KZRequestSetup>&, const nlohmann::json&) override {}
  void addRequestToQueueWithSetup(const std::shared_ptr<KZRequestSetup>&, const nlohmann::json&) override {}
  void startQueueRequest() override {}
  // Hands itself to endKZNetworkLoading, because the dialog hides only for the exchange that it is
  // showing. The tap test relies on this: tapCancel reaches this method, and the method ends the
  // dialog.
  void cancel() override {
    ++cancels;
    KZNetWaitDialog::sharedKZNetWaitDialog().endKZNetworkLoading(self.lock());
  }
  void cancelForcec() override {}
  void reset() override {}
  void destroy() override {}
  // Weak, so that the exchange does not keep itself alive. It is empty until makeExchange sets it,
  // and cancel() would then pass null, which ends no dialog.
  std::weak_ptr<FakeExchange> self;
};

std::shared_ptr<FakeExchange> makeExchange() {
  auto exchange = std::make_shared<FakeExchange>();
  exchange->self = exchange;
  return exchange;
}

class ScreenDelegate : public KZWaitDialogDelegate {
 public:
  // With answering false the delegate still holds a screen but declines each Op, so a test can
  // tell "has a screen" from "is willing to give it".
  ScreenDelegate(std::shared_ptr<ui::ViewController> screen, bool answering)
      : screen_(std::move(screen)), answering_(answering) {}
  bool answers(Op) const override { return answering_; }
  std::shared_ptr<ui::ViewController> assignDailLoagViewController(KZWaitDialog&) override { return screen_; }

 private:
  std::shared_ptr<ui::ViewController> screen_;
  bool answering_;
};

// The record also holds HUDs that were hidden since, so its size tells how many were made, while
// this list tells how many are on screen now.
std::vector<std::shared_ptr<ui::ProgressHUD>> showingHUDs() {
  std::vector<std::shared_ptr<ui::ProgressHUD>> showing;
  for (auto& hud : ui::ShownRecord::shared().huds())
    if (hud->isShowing()) showing.push_back(hud);
  return showing;
}

class WaitDialogTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    root = std::make_shared<CountingScreen>();
    window->setRootViewController(root);
  }
  void TearDown() override {
    KZNetWaitDialog::sharedKZNetWaitDialog().cancelLastKZNetworkLoading();
    KZWaitDialog::sharedKZWaitDialog().stop();
    KZWaitDialog::sharedKZWaitDialog().setDelegate(nullptr);
    ScreenFixture::TearDown();
  }
  std::shared_ptr<CountingScreen> root;
};

}  // namespace

// Made once; no other instance can be made or copied.
static_assert(!std::is_default_constructible_v<KZWaitDialog> && !std::is_copy_constructible_v<KZWaitDialog> &&
              !std::is_move_constructible_v<KZWaitDialog>);
static_assert(!std::is_default_constructible_v<KZNetWaitDialog> && !std::is_copy_constructible_v<KZNetWaitDialog> &&
              !std::is_move_constructible_v<KZNetWaitDialog>);

TEST_F(WaitDialogTest, HUDCoversTheDelegatesScreenElseTheRootView) {
  auto screen = std::make_shared<CountingScreen>();
  screen->view();
  struct Case {
    std::shared_ptr<KZWaitDialogDelegate> delegate;
    std::shared_ptr<ui::View> expectedHost;
  } cases[] = {
      {nullptr, root->view()},
      {std::make_shared<KZWaitDialogDelegate>(), root->view()},         // answers, but gives no screen
      {std::make_shared<ScreenDelegate>(screen, false), root->view()},  // does not answer
      {std::make_shared<ScreenDelegate>(screen, true), screen->view()},
  };
  auto& dialog = KZWaitDialog::sharedKZWaitDialog();
  for (auto& c : cases) {
    // Emptied for each case, so that the single HUD found below belongs to this delegate and not
    // to the case before.
    ui::ShownRecord::shared().clear();
    dialog.setDelegate(c.delegate);
    dialog.startCover(true);
    ASSERT_EQ(showingHUDs().size(), 1u);
    auto hud = showingHUDs()[0];
    EXPECT_EQ(hud->hostView(), c.expectedHost);
    EXPECT_EQ(hud->mode(), ui::ProgressHUD::Mode::Indeterminate);
    EXPECT_TRUE(hud->wasAnimated());
    EXPECT_EQ(dialog.hud(), hud);
    dialog.stop();
    EXPECT_FALSE(hud->isShowing());
    EXPECT_EQ(dialog.hud(), nullptr);
  }
  EXPECT_EQ(&dialog, &KZWaitDialog::sharedKZWaitDialog());
}

TEST_F(WaitDialogTest, OnlyTheExchangeThatShowedTheDialogHidesIt) {
  auto& net = KZNetWaitDialog::sharedKZNetWaitDialog();
  auto first = makeExchange(), other = makeExchange();
  net.startKZNetworkLoading("loading", first, false);
  net.startKZNetworkLoading("loading", first, true);  // same exchange: nothing new
  EXPECT_EQ(ui::ShownRecord::shared().huds().size(), 1u);
  // The repeated start passed true. That cover is still false shows the second call was dropped
  // whole, not merely kept from adding a HUD.
  EXPECT_FALSE(KZWaitDialog::sharedKZWaitDialog().cover());

  // Neither a stranger nor null may close the dialog; the HUD and the current exchange both stay.
  net.endKZNetworkLoading(other);
  net.endKZNetworkLoading(nullptr);
  EXPECT_EQ(showingHUDs().size(), 1u);
  EXPECT_EQ(net.currentNet(), first);

  net.endKZNetworkLoading(first);
  EXPECT_TRUE(showingHUDs().empty());
  EXPECT_EQ(net.currentNet(), nullptr);
}

TEST_F(WaitDialogTest, ANewRequestReplacesTheDialogOfTheLastOne) {
  auto& net = KZNetWaitDialog::sharedKZNetWaitDialog();
  auto first = makeExchange(), second = makeExchange();
  // What the orchestrator does for each request with the dialog.
  net.cancelLastKZNetworkLoading();
  net.startKZNetworkLoading(std::nullopt, first, true);
  net.cancelLastKZNetworkLoading();
  net.startKZNetworkLoading(std::nullopt, second, true);
  // Two were made and one is visible, so the second request got a HUD of its own and the first one
  // was hidden.
  EXPECT_EQ(ui::ShownRecord::shared().huds().size(), 2u);
  EXPECT_EQ(showingHUDs().size(), 1u);
  EXPECT_EQ(net.currentNet(), second);

  net.endKZNetworkLoading(first);  // the first one ends late: the dialog stays for the second
  EXPECT_EQ(showingHUDs().size(), 1u);

  // A start without a stop in between still leaves one HUD on screen.
  KZWaitDialog::sharedKZWaitDialog().startCover(false);
  EXPECT_EQ(showingHUDs().size(), 1u);
}

TEST_F(WaitDialogTest, TapCancelsTheShownExchangeWhichEndsTheDialog) {
  auto& net = KZNetWaitDialog::sharedKZNetWaitDialog();
  net.tapCancel();  // nothing shown: nothing to cancel
  auto exchange = makeExchange();
  net.startKZNetworkLoading(std::nullopt, exchange, true);
  net.tapCancel();
  EXPECT_EQ(exchange->cancels, 1);
  EXPECT_TRUE(showingHUDs().empty());
  EXPECT_EQ(net.currentNet(), nullptr);
}

TEST_F(WaitDialogTest, CallsFromOtherThreadsRunOnTheMainThreadInOrder) {
  auto& dialog = KZWaitDialog::sharedKZWaitDialog();
  // The main thread is blocked in join() and runs no loop, so the three calls can only have been
  // queued when the thread ends.
  std::thread([&] {
    dialog.startCover(true);
    dialog.stop();
    dialog.startCover(false);
  }).join();
  EXPECT_TRUE(ui::ShownRecord::shared().huds().empty());  // nothing touched off the main thread
  // Still false although startCover(true) was called: the setting changes on the main thread too,
  // not at the call.
  EXPECT_TRUE(dialog.cover() == false);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return ui::ShownRecord::shared().huds().size() == 2; }, 5));
  auto huds = ui::ShownRecord::shared().huds();
  // The order shows here: the first start makes huds[0], stop hides it, and the second start makes
  // huds[1]. Had the stop run last, neither would be showing.
  EXPECT_FALSE(huds[0]->isShowing());
  EXPECT_TRUE(huds[1]->isShowing());
  EXPECT_EQ(dialog.hud(), huds[1]);
}
