/*
 * Draws a ring of dots whose sizes change with time, and separately keeps one progress indicator
 * for the whole process over the root view. A view built through make() starts itself: a display
 * link then calls doAnimate, which turns the time since startAnimation into a size for each dot.
 * The static show() and hide() work only on the held indicator and never touch such a view.
 */
#include "KZDeviceControlLoadingView.h"

#include <cmath>
#include <numbers>

#include "LoadingDotWave.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/RunLoop.h"
#include "ui/ResourceBundle.h"
#include "ui/Screen.h"

namespace {
// The one indicator of the process; main thread only.
std::shared_ptr<ui::ProgressHUD>& held() {
  static std::shared_ptr<ui::ProgressHUD> hud;
  return hud;
}
}  // namespace

void KZDeviceControlLoadingView::show() {
  // Calls do not nest: a second show() changes nothing, and one hide() ends them all.
  if (held()) return;
  auto root = ui::ProgressHUD::rootView();
  if (!root) return;  // no window to cover
  auto hud = ui::ProgressHUD::showHUDAddedTo(root, true);
  hud->setMode(ui::ProgressHUD::Mode::Indeterminate);
  held() = hud;
}

void KZDeviceControlLoadingView::hide() {
  auto hud = std::move(held());
  held() = nullptr;
  if (hud) hud->hideAnimated(true);
}

std::shared_ptr<ui::ProgressHUD> KZDeviceControlLoadingView::heldIndicator() { return held(); }

ui::Point KZDeviceControlLoadingView::dotCenter(int index) {
  const double side = ui::S(60);
  const double radius = (side - ui::S(12)) / 2;
  // Index 0 sits at the top and the others follow clockwise in 45 degree steps. With a side of 60
  // and a radius of 24, index 2 lands at (54, 30).
  const double angle = index * 45 * std::numbers::pi / 180;
  return {side / 2 + radius * std::sin(angle), side / 2 - radius * std::cos(angle)};
}

KZDeviceControlLoadingView::KZDeviceControlLoadingView(ui::Rect frame) : ui::View(frame) {
  auto image = ui::Image::named("deviceControlLoadingItem", ui::ResourceBundle::core());
  const double large = ui::S(12);
  for (int i = 0; i < LoadingDotWave::kDotCount; ++i) {
    auto dot = ui::ImageView::make(ui::Rect{0, 0, large, large});
    dot->setImage(image);
    dot->setCenter(dotCenter(i));
    addSubview(dot);
    imageViews_.push_back(dot);
  }
}

std::shared_ptr<KZDeviceControlLoadingView> KZDeviceControlLoadingView::make(ui::Rect frame) {
  auto view = std::make_shared<KZDeviceControlLoadingView>(frame);
  std::weak_ptr<KZDeviceControlLoadingView> weak = view;
  // The start waits for an owned view, as startAnimation needs shared_from_this. The weak hold
  // lets a view dropped before then go unstarted.
  platform::runOnMainThread([weak] {
    if (auto self = weak.lock()) self->startAnimation();
  });
  return view;
}

KZDeviceControlLoadingView::~KZDeviceControlLoadingView() {
  if (timer_) timer_->invalidate();
}

ui::Size KZDeviceControlLoadingView::intrinsicContentSize() const { return {ui::S(60), ui::S(60)}; }

void KZDeviceControlLoadingView::startAnimation() {
  beginDate_ = platform::Clock::current().monotonic();
  if (timer_) timer_->invalidate();
  auto self = std::static_pointer_cast<KZDeviceControlLoadingView>(shared_from_this());
  timer_ = ui::DisplayLink::make(self, &KZDeviceControlLoadingView::doAnimate);
  timer_->addToRunLoop(nullptr, platform::kCommonRunLoopModes);
}

void KZDeviceControlLoadingView::doAnimate(ui::DisplayLink& /*link*/) {
  // The 1e-9 added below keeps a time that rounding left just under a whole millisecond, such as
  // 15.9999999999, from being cut to 15.
  const double elapsed = platform::Clock::current().monotonic() - beginDate_;
  // Whole milliseconds, the fraction cut off.
  const auto ms = static_cast<int64_t>(std::floor(elapsed * 1000 + 1e-9));
  const double small = ui::S(9), large = ui::S(12);
  for (int i = 0; i < static_cast<int>(imageViews_.size()); ++i) {
    const double size = LoadingDotWave::dotSize(ms, i, small, large);
    auto& dot = imageViews_[static_cast<size_t>(i)];
    dot->setBounds({0, 0, size, size});
    dot->setCenter(dotCenter(i));
  }
}
