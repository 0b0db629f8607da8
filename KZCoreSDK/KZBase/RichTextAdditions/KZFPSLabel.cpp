/*
 * Measures the display's refresh rate and shows it as coloured text. make() creates the label and
 * attaches a display link on the main run loop, whose callback feeds tick(). tick() counts
 * refreshes until at least a second has passed, then renders the average and starts the next
 * window.
 */
#include "KZFPSLabel.h"

#include <cmath>

#include "platform/Format.h"
#include "platform/RunLoop.h"

namespace {
ui::Rect initialFrame(ui::Rect frame) {
  // Both sides must be zero: a frame of 0 x 20 is kept as given.
  if (frame.width() == 0 && frame.height() == 0) frame.size = KZFPSLabel::kSize;
  return frame;
}
}  // namespace

KZFPSLabel::KZFPSLabel(ui::Rect frame) : ui::Label(initialFrame(frame)) {
  layer()->setCornerRadius(5);
  setClipsToBounds(true);
  setTextAlignment(ui::TextAlignment::Center);
  setUserInteractionEnabled(false);
  setBackgroundColor(ui::Color::black().withAlpha(0.7));
  const char* family = ui::Font::exists("Menlo") ? "Menlo" : "Courier";
  font_ = ui::Font{family, 14};
  subFont_ = ui::Font{family, 4};
}

std::shared_ptr<KZFPSLabel> KZFPSLabel::make(ui::Rect frame) {
  auto label = std::make_shared<KZFPSLabel>(frame);
  std::weak_ptr<KZFPSLabel> weak = label;
  // Done here and not in the constructor, because the weak pointer needs an existing shared owner.
  label->link_ = ui::DisplayLink::make(std::weak_ptr<void>(label), [weak](ui::DisplayLink& link) {
    if (auto self = weak.lock()) self->tick(link.timestamp());
  });
  label->link_->addToRunLoop(&platform::RunLoop::main(), platform::kCommonRunLoopModes);
  return label;
}

KZFPSLabel::~KZFPSLabel() {
  if (link_) link_->invalidate();
}

ui::Size KZFPSLabel::sizeThatFits(ui::Size /*size*/) const { return kSize; }

// The hue grows with the rate: 12 gives 0 (red), 60 gives 0.8 x 0.27 = 0.216.
ui::Color KZFPSLabel::colorForFPS(double fps) { return ui::Color::hsb((fps / 60 - 0.2) * 0.27, 1, 0.9, 1); }

ui::AttributedString KZFPSLabel::textForFPS(double fps, const ui::Font& font, const ui::Font& subFont) {
  ui::TextAttributes attributes;
  attributes.font = font;
  attributes.color = colorForFPS(fps);
  const std::string number = platform::format("%d", static_cast<int>(std::lround(fps)));
  ui::AttributedString text(platform::format("%@ FPS", number), attributes);
  // The space before "FPS" is narrow.
  text.setFont(subFont, {number.size(), 1});
  return text;
}

void KZFPSLabel::tick(double timestamp) {
  // Zero means no window has begun. The first tick only sets its start, so count_ counts
  // intervals.
  if (lastTime_ == 0) {
    lastTime_ = timestamp;
    return;
  }
  ++count_;
  const double delta = timestamp - lastTime_;
  if (delta < 1) return;
  // 60 ticks over 1.2 s give 50.
  const double fps = static_cast<double>(count_) / delta;
  lastTime_ = timestamp;
  count_ = 0;
  setAttributedText(textForFPS(fps, font_, subFont_));
}
