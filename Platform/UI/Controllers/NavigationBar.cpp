#include "ui/NavigationBar.h"

#include "ui/NavigationItem.h"

namespace ui {

std::shared_ptr<NavigationBar> NavigationBar::make(Rect frame) { return std::make_shared<NavigationBar>(frame); }

void NavigationBar::setBarTintColor(std::optional<Color> color) {
  barTint_ = color;
  setBackgroundColor(color ? (translucent_ ? color->withAlpha(color->alpha * 0.85) : *color) : std::optional<Color>());
}

void NavigationBar::setTranslucent(bool translucent) {
  translucent_ = translucent;
  setBarTintColor(barTint_);
}

void NavigationBar::show(const NavigationItem& item, std::optional<std::string> fallbackTitle, bool backButton,
                         std::string backTitle) {
  title_ = item.title() ? item.title() : std::move(fallbackTitle);
  titleView_ = item.titleView();
  left_ = item.leftBarButtonItems();
  right_ = item.rightBarButtonItems();
  showsBack_ = backButton && !item.hidesBackButton() && left_.empty();
  backTitle_ = std::move(backTitle);
  rebuild();
}

bool NavigationBar::tapBack() {
  if (!showsBack_ || !backAction) return false;
  auto action = backAction;
  action();
  return true;
}

void NavigationBar::rebuild() { setNeedsLayout(); }

void NavigationBar::layoutSubviews() {}

}  // namespace ui
