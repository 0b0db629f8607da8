/*
 * Shows a notice over a host view and hides it at once or after a delay. Showing it on a host and
 * hiding it both cancel a pending delayed hide, so an old timer cannot close a notice that was
 * shown again. Each show that finds a host is also entered in ShownRecord, which can keep the
 * object after it leaves that host.
 */
#include "ui/ProgressHUD.h"

#include "platform/Clock.h"
#include "ui/ShownRecord.h"

namespace ui {

std::shared_ptr<ProgressHUD> ProgressHUD::make(const std::shared_ptr<View>& host) {
  return std::make_shared<ProgressHUD>(host ? host->bounds() : Rect{});
}

ProgressHUD::ProgressHUD(Rect frame) : View(frame) {}

ProgressHUD::~ProgressHUD() { cancelHideTimer(); }

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(std::shared_ptr<View> view, bool animated) {
  if (!view) view = rootView();
  auto hud = make(view);
  hud->removeFromSuperViewOnHide = true;
  hud->setAutoresizingMask(FlexibleWidth | FlexibleHeight);  // it covers its host as the host grows
  if (view) view->addSubview(hud);
  hud->showAnimated(animated);
  return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const std::shared_ptr<View>& view) {
  if (!view) return nullptr;
  const auto& subviews = view->subviews();
  // Searched from the back, so with two notices on the view the one in front is found.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it)) return hud;
  return nullptr;
}

bool ProgressHUD::hideHUDForView(const std::shared_ptr<View>& view, bool animated) {
  auto hud = HUDForView(view);
  if (!hud) return false;
  hud->removeFromSuperViewOnHide = true;
  hud->hideAnimated(animated);
  return true;
}

void ProgressHUD::showAnimated(bool animated) {
  auto host = superview();
  if (!host) return;  // nowhere to show it
  cancelHideTimer();
  host_ = host;
  animated_ = animated;
  showing_ = true;
  setHidden(false);
  shownAt_ = platform::Clock::current().monotonic();
  hiddenAt_.reset();
  ShownRecord::shared().recordHUD(std::static_pointer_cast<ProgressHUD>(shared_from_this()));
}

void ProgressHUD::hideAnimated(bool animated) {
  cancelHideTimer();
  if (!showing_) return;
  auto keep = shared_from_this();  // removing it from its host must not end it mid-call
  // Cleared first, so a second hide, even one made from the completion block, returns above and
  // runs nothing twice.
  showing_ = false;
  animated_ = animated;
  hiddenAt_ = platform::Clock::current().monotonic();
  setHidden(true);
  if (removeFromSuperViewOnHide) removeFromSuperview();
  if (auto done = std::move(completionBlock)) done();
}

void ProgressHUD::hideAnimated(bool animated, double afterDelay) {
  cancelHideTimer();
  // The notice owns the timer, so the timer holds it weakly. The callback drops the member before
  // hiding, which leaves the hide no timer to invalidate from inside its own callback.
  std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  hideTimer_ = platform::Timer::scheduled(
      afterDelay, false,
      [weak, animated](platform::Timer&) {
        if (auto hud = weak.lock()) {
          hud->hideTimer_.reset();
          hud->hideAnimated(animated);
        }
      },
      platform::kCommonRunLoopModes);
}

void ProgressHUD::cancelHideTimer() {
  if (hideTimer_) hideTimer_->invalidate();
  hideTimer_.reset();
}

}  // namespace ui
