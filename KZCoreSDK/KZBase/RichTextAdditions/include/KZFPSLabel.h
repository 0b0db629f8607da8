#pragma once
// A frames-per-second meter for host applications: a small dark label that shows "60 FPS" once a
// second, coloured from red (slow) to green (60). Its display link holds it weakly and stops with it.
#include <cstdint>
#include <memory>

#include "ui/DisplayLink.h"
#include "ui/Label.h"

class KZFPSLabel : public ui::Label {
 public:
  static constexpr ui::Size kSize{55, 20};

  // A frame of zero width and height becomes 55 x 20 at the same origin.
  static std::shared_ptr<KZFPSLabel> make(ui::Rect frame = {});
  explicit KZFPSLabel(ui::Rect frame);
  ~KZFPSLabel() override;

  ui::Size sizeThatFits(ui::Size size) const override;

  std::shared_ptr<ui::DisplayLink> link() const { return link_; }
  uint64_t count() const { return count_; }
  double lastTime() const { return lastTime_; }
  const ui::Font& font() const { return font_; }
  const ui::Font& subFont() const { return subFont_; }

  // One display refresh at the time stamp (clock seconds).
  void tick(double timestamp);
  // The meter's text and colour for a rate.
  static ui::AttributedString textForFPS(double fps, const ui::Font& font, const ui::Font& subFont);
  static ui::Color colorForFPS(double fps);

 private:
  std::shared_ptr<ui::DisplayLink> link_;
  uint64_t count_ = 0;
  double lastTime_ = 0;
  ui::Font font_;
  ui::Font subFont_;
};
