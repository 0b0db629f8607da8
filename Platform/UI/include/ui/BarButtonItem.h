#pragma once
// An item of a navigation bar or toolbar: a title, an image or a custom view, with an action.
// The bar shows it (a custom view as it is, otherwise a button with the title or image in the
// item's tint and title attributes) and calls performAction when it is tapped. The target of the
// action is held weakly. Not a view itself.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/AttributedString.h"
#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

namespace ui {

class View;

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
 public:
  enum class Style { Plain, Bordered, Done };
  enum class BarMetrics { Default, Compact, DefaultPrompt, CompactPrompt };
  using Action = std::function<void(BarButtonItem&)>;

  BarButtonItem() = default;
  virtual ~BarButtonItem() = default;
  static std::shared_ptr<BarButtonItem> withTitle(std::optional<std::string> title, Style style = Style::Plain);
  static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<Image> image, Style style = Style::Plain);
  static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

  std::optional<std::string> title;
  std::shared_ptr<Image> image;
  Style style = Style::Plain;
  // Nothing: the bar's tint.
  std::optional<Color> tintColor;
  bool enabled = true;
  int64_t tag = 0;
  // Width of the item (0: as wide as its content).
  double width = 0;

  std::shared_ptr<View> customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> view) { customView_ = std::move(view); }

  // Text attributes of the title per control state (ui/Control.h); others fall back to normal.
  void setTitleTextAttributes(std::optional<TextAttributes> attributes, uint32_t state = 0);
  std::optional<TextAttributes> titleTextAttributes(uint32_t state = 0) const;
  // Moves the title by an offset for a bar metrics.
  void setTitlePositionAdjustment(Size offset, BarMetrics metrics = BarMetrics::Default);
  Size titlePositionAdjustment(BarMetrics metrics = BarMetrics::Default) const;

  // The action, called on a tap while the target lives; a null target means none is needed.
  void setTarget(std::weak_ptr<void> target, Action action);
  void setAction(Action action) {
    setTarget({}, std::move(action));
    hasTarget_ = false;
  }
  bool hasAction() const { return static_cast<bool>(action_); }
  // What a tap does: calls the action (nothing while disabled or when the target is gone).
  void performAction();

 private:
  std::shared_ptr<View> customView_;
  std::map<uint32_t, TextAttributes> titleAttributes_;
  std::map<BarMetrics, Size> positionAdjustments_;
  std::weak_ptr<void> target_;
  bool hasTarget_ = false;
  Action action_;
};

}  // namespace ui
