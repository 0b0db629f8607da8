#pragma once
// The bar at the top of a navigation controller's view, 44 points high under the status bar:
// it shows the top screen's navigation item (title or title view, left and right items) and a
// back button when a screen lies beneath the top one, unless the item hides it or has left
// items. Its look: bar tint (the background), tint (items), translucency, shadow image.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/View.h"

namespace ui {

class Image;
class BarButtonItem;
class NavigationItem;

class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;
  static std::shared_ptr<NavigationBar> make(Rect frame = {});
  using View::View;

  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> color);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent);
  // A one-point line under the bar; an empty image removes it. Nothing: the default line.
  const std::shared_ptr<Image>& shadowImage() const { return shadowImage_; }
  void setShadowImage(std::shared_ptr<Image> image) { shadowImage_ = std::move(image); }
  bool hasShadowImage() const { return shadowImageSet_; }
  void setHasShadowImage(bool set) { shadowImageSet_ = set; }

  // What the bar shows now.
  std::optional<std::string> title() const { return title_; }
  std::shared_ptr<View> titleView() const { return titleView_; }
  bool showsBackButton() const { return showsBack_; }
  std::string backButtonTitle() const { return backTitle_; }
  const std::vector<std::shared_ptr<BarButtonItem>>& leftItems() const { return left_; }
  const std::vector<std::shared_ptr<BarButtonItem>>& rightItems() const { return right_; }

  // Shows an item: its title (or the fallback), its items, and a back button titled
  // backTitle when asked for and the item neither hides it nor has left items.
  void show(const NavigationItem& item, std::optional<std::string> fallbackTitle, bool backButton,
            std::string backTitle);
  // What the back button does (the navigation controller pops).
  std::function<void()> backAction;
  // Taps the back button, as a finger would; false when none is shown.
  bool tapBack();

  void layoutSubviews() override;
  // The title, the back button and the items that are no custom views are drawn by the bar
  // itself (a title view and custom item views are its subviews); a tap on one acts as a finger
  // would on the phone's bar.
  void draw(Canvas& canvas, const Rect& rect) override;
  void touchesBegan(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

  // Where the bar shows each part, in its own coordinates (empty when not shown).
  struct Slot {
    Rect frame;
    std::shared_ptr<BarButtonItem> item;  // nothing: the back button
  };
  std::vector<Slot> slots() const;
  Rect titleFrame() const;

 private:
  void rebuild();
  std::optional<Color> barTint_;
  bool translucent_ = true;
  std::shared_ptr<Image> shadowImage_;
  bool shadowImageSet_ = false;
  std::optional<std::string> title_;
  std::shared_ptr<View> titleView_;
  bool showsBack_ = false;
  std::string backTitle_;
  std::vector<std::shared_ptr<BarButtonItem>> left_;
  std::vector<std::shared_ptr<BarButtonItem>> right_;
  std::vector<std::shared_ptr<View>> shownViews_;  // title view and custom item views, as subviews
  std::optional<Slot> pressed_;
};

}  // namespace ui
