/*
 * Holds what a bar shows for one item (a title, an image or a custom view) with its text
 * attributes, offsets and action. Nothing is drawn here: the item is data until performAction runs
 * its callback.
 */
#include "ui/BarButtonItem.h"

#include "ui/View.h"

namespace ui {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::optional<std::string> title, Style style) {
  auto item = std::make_shared<BarButtonItem>();
  item->title = std::move(title);
  item->style = style;
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<Image> image, Style style) {
  auto item = std::make_shared<BarButtonItem>();
  item->image = std::move(image);
  item->style = style;
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

void BarButtonItem::setTitleTextAttributes(std::optional<TextAttributes> attributes, uint32_t state) {
  if (attributes) {
    titleAttributes_[state] = *attributes;
  } else {
    titleAttributes_.erase(state);
  }
}

std::optional<TextAttributes> BarButtonItem::titleTextAttributes(uint32_t state) const {
  // Matches the whole state value, not its single bits; a combination without its own entry goes
  // straight to state 0.
  if (auto it = titleAttributes_.find(state); it != titleAttributes_.end()) return it->second;
  if (auto it = titleAttributes_.find(0); it != titleAttributes_.end()) return it->second;
  return std::nullopt;
}

void BarButtonItem::setTitlePositionAdjustment(Size offset, BarMetrics metrics) {
  positionAdjustments_[metrics] = offset;
}

Size BarButtonItem::titlePositionAdjustment(BarMetrics metrics) const {
  auto it = positionAdjustments_.find(metrics);
  return it == positionAdjustments_.end() ? Size{} : it->second;
}

void BarButtonItem::setTarget(std::weak_ptr<void> target, Action action) {
  target_ = std::move(target);
  // Remembered now because an empty weak_ptr and one whose target has died both report expired.
  // With it, performAction runs an action set without a target but drops one whose target is gone.
  hasTarget_ = !target_.expired();
  action_ = std::move(action);
}

void BarButtonItem::performAction() {
  if (!enabled || !action_) return;
  if (hasTarget_ && target_.expired()) return;
  // The action may release the last reference to this item or call setTarget, so both the item and
  // the callable are held locally while it runs.
  auto keep = shared_from_this();
  auto action = action_;
  action(*this);
}

}  // namespace ui
