/*
 * An on/off switch drawn as a pill outline with a round thumb that moves, grows and changes
 * colour. A tap flips on_, animates the look and sends ValueChanged; calling setOn from code sends
 * nothing. Layout recomputes the thumb from on_ and the current bounds. One lock spans all
 * switches, so a tap on any of them blocks the others for a short time.
 */
#include "KZSwitch.h"

#include "platform/DispatchQueue.h"
#include "ui/Screen.h"
#include "ui/TapGestureRecognizer.h"

namespace {
// Shared by every switch; touched on the main thread only.
bool tapLock = false;

const ui::Color kOnColor = ui::Color::hex("#1E2539");
const ui::Color kOffColor = ui::Color::hex("#999999");

ui::Rect initialFrame(ui::Rect frame) {
  if (frame.width() <= 0 || frame.height() <= 0) return {0, 0, ui::S(40), ui::S(20)};
  // A frame taller than wide is widened: 20 by 30 becomes 45 by 30.
  if (frame.height() > frame.width()) frame.size.width = 1.5 * frame.height();
  return frame;
}
}  // namespace

std::shared_ptr<KZSwitch> KZSwitch::make() { return make(ui::Rect{0, 0, ui::S(40), ui::S(20)}); }

std::shared_ptr<KZSwitch> KZSwitch::make(ui::Rect frame) {
  auto view = std::make_shared<KZSwitch>(initialFrame(frame));
  auto tap = ui::TapGestureRecognizer::make();
  // The view holds the recognizer and the recognizer holds this closure, so a strong pointer here
  // would keep the switch alive for good.
  std::weak_ptr<KZSwitch> weak = view;
  tap->addTarget([weak](ui::GestureRecognizer&) {
    if (auto self = weak.lock()) self->tapped();
  });
  view->addGestureRecognizer(tap);
  return view;
}

KZSwitch::KZSwitch(ui::Rect frame) : ui::Control(frame) {
  const double h = frame.height();
  layer()->setCornerRadius(h / 2);
  layer()->setBorderColor(kOffColor);
  layer()->setBorderWidth(1);
  setClipsToBounds(true);

  thumb_ = ui::View::make(thumbFrame(false));
  thumb_->layer()->setCornerRadius(thumb_->frame().height() / 2);
  thumb_->setBackgroundColor(kOffColor);
  thumb_->setUserInteractionEnabled(false);
  addSubview(thumb_);
}

KZSwitch::~KZSwitch() = default;

bool KZSwitch::isTapLocked() { return tapLock; }

ui::Rect KZSwitch::thumbFrame(bool on) const {
  const double w = bounds().width(), h = bounds().height();
  // For a switch of 40 by 20, on gives a thumb 10 wide at (25, 5) and off one 6 wide at (5, 7).
  if (on) return {w - 0.75 * h, 0.25 * h, 0.5 * h, 0.5 * h};
  return {0.25 * h, 0.35 * h, 0.3 * h, 0.3 * h};
}

void KZSwitch::applyLook(bool on) {
  thumb_->setFrame(thumbFrame(on));
  thumb_->setBackgroundColor(on ? kOnColor : kOffColor);
  layer()->setBorderColor(on ? kOnColor : kOffColor);
}

void KZSwitch::setOn(bool on, bool animated) {
  on_ = on;
  if (animated) {
    // The animated path needs a switch already owned by a shared_ptr; calling it from the
    // constructor would throw.
    std::weak_ptr<KZSwitch> weak = std::static_pointer_cast<KZSwitch>(shared_from_this());
    ui::AnimationOptions options;
    options.curve = ui::TimingFunction::Linear;
    options.beginFromCurrentState = true;
    options.allowUserInteraction = true;
    ui::View::animate(kAnimationDuration, 0, options, [weak] {
      if (auto self = weak.lock()) self->applyLook(self->on_);
    });
  } else {
    applyLook(on);
  }
  thumb_->layer()->setCornerRadius(thumb_->frame().height() / 2);
}

void KZSwitch::tapped() {
  // Taps during the lock are dropped, not queued.
  if (tapLock) return;
  tapLock = true;
  // The state flips before the action is sent, so listeners already see the new value.
  setOn(!on_, true);
  sendActions(ui::ValueChanged);
  // The release captures no switch, so the lock opens even if this one is destroyed meanwhile.
  platform::DispatchQueue::main().after(kTapLockSeconds, [] { tapLock = false; });
}

void KZSwitch::layoutSubviews() {
  ui::Control::layoutSubviews();
  layer()->setCornerRadius(bounds().height() / 2);
  thumb_->setFrame(thumbFrame(on_));
  thumb_->layer()->setCornerRadius(thumb_->frame().height() / 2);
}

extern "C" int createKZSwitch() { return 0; }
