/*
 * Holds what a screen shows in the bar and reports each change. The setters store the value first
 * and then call notify, so a handler that reads the item back sees the new state.
 */
#include "ui/NavigationItem.h"

namespace ui {

void NavigationItem::setTitle(std::optional<std::string> title) {
  title_ = std::move(title);
  notify();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  titleView_ = std::move(view);
  notify();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
  std::vector<std::shared_ptr<BarButtonItem>> items;
  // A null item leaves the list empty, which clears the left side.
  if (item) items.push_back(std::move(item));
  setLeftBarButtonItems(std::move(items), animated);
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
  std::vector<std::shared_ptr<BarButtonItem>> items;
  if (item) items.push_back(std::move(item));
  setRightBarButtonItems(std::move(items), animated);
}

// The animation flag is accepted but has no effect; the new items are stored at once.
void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
  left_ = std::move(items);
  notify();
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
  right_ = std::move(items);
  notify();
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
  hidesBackButton_ = hides;
  notify();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  back_ = std::move(item);
  notify();
}

}  // namespace ui
