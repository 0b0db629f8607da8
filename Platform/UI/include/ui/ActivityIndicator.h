#pragma once
// The platform's spinner: twelve spokes turning once a second. Gray and white are 20 x 20 points,
// white-large 37 x 37; the size is fixed by the style. Stopped, it hides when hidesWhenStopped is
// set (the default). It needs no timer: each drawing shows the spokes at the clock's time.
#include "ui/View.h"

namespace ui {

class ActivityIndicator : public View {
 public:
  enum class Style { WhiteLarge, White, Gray };

  explicit ActivityIndicator(Style style = Style::White);
  static std::shared_ptr<ActivityIndicator> make(Style style = Style::White);

  Style style() const { return style_; }
  void setStyle(Style style);
  // The spokes' colour: white for the white styles, grey for gray, unless set.
  Color color() const;
  void setColor(std::optional<Color> color);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  static Size sizeForStyle(Style style);
  Size intrinsicContentSize() const override { return sizeForStyle(style_); }
  Size sizeThatFits(Size /*size*/) const override { return sizeForStyle(style_); }
  void draw(Canvas& canvas, const Rect& rect) override;

 private:
  Style style_;
  std::optional<Color> color_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace ui
