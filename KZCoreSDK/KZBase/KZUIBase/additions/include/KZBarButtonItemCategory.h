#pragma once
// Navigation-bar items in one call: a white text item, or a custom button with images and a
// title, and the setters that reach an item's custom button.
#include <memory>
#include <optional>
#include <string>

#include "ui/BarButtonItem.h"
#include "ui/Button.h"

class KZBarButtonItemCategory {
 public:
  using ImagePtr = std::shared_ptr<ui::Image>;

  // With a custom view (a control): its touch-up-inside action for the target is replaced by this
  // one. Without: the item's own action.
  static void setTarget(ui::BarButtonItem& item, std::weak_ptr<void> target, ui::BarButtonItem::Action action);
  // The custom button's title for the normal state.
  static void setCustomViewTitle(ui::BarButtonItem& item, const std::optional<std::string>& title);
  // A 1 x 1 point image of the colour, at scale 1.
  static ImagePtr createImageWithColor(const ui::Color& color);
  // Nothing without an image. On systems from 7.0 on, a non-empty title makes a white text item
  // (the images unused); otherwise a custom button with the images and the title, at least the
  // given size.
  static std::shared_ptr<ui::BarButtonItem> barButtonItemWithImage(const ImagePtr& image, const ImagePtr& downimg,
                                                                   ui::Size size,
                                                                   const std::optional<std::string>& title);
  // The same for the left (leftButtonItem) or right side of a bar: the title moves towards the
  // bar's middle, and a custom button's content keeps to its side.
  static std::shared_ptr<ui::BarButtonItem> barButtonItemWithImage(const ImagePtr& image, const ImagePtr& downimg,
                                                                   ui::Size size,
                                                                   const std::optional<std::string>& title,
                                                                   bool leftButtonItem);
  // The version test of these factories: the first three characters of the system version, as a
  // number, times 10 at least 70.
  static bool passesVersionTest();
};
