/*
 * Builds white-titled navigation bar items and lets callers change an item's title or action
 * later. The two image-based makers return either a plain text item or an item wrapping a button,
 * depending on the system version and on whether there is a title. Because of that, setTarget and
 * setCustomViewTitle look at the item's custom view first. The anonymous helpers keep one font and
 * colour for measuring and drawing, so a frame computed from titleSize fits the text it will hold.
 */
#include "KZBarButtonItemCategory.h"

#include <algorithm>
#include <cstdlib>

#include "ui/Canvas.h"
#include "ui/Control.h"
#include "ui/Device.h"
#include "ui/TextContainer.h"
#include "ui/TextDrawing.h"

namespace {
const ui::Font kTitleFont = ui::Font::systemFont(16);

ui::Size titleSize(const std::string& title) {
  return ui::textSize(ui::plainText(title, kTitleFont, ui::Color::white()),
                      {ui::TextContainer::kUnbounded, ui::TextContainer::kUnbounded}, 0);
}

std::shared_ptr<ui::BarButtonItem> textItem(const std::string& title) {
  auto item = ui::BarButtonItem::withTitle(title, ui::BarButtonItem::Style::Plain);
  item->tintColor = ui::Color::white();
  ui::TextAttributes attributes;
  attributes.color = ui::Color::white();
  attributes.font = kTitleFont;
  item->setTitleTextAttributes(attributes, ui::Normal);
  return item;
}

bool hasText(const std::optional<std::string>& title) { return title && !title->empty(); }
}  // namespace

// Only the first three characters are parsed: "6.1.3" gives 6.1 and 61, which fails; "7.0" gives
// 70, which passes; "10.3" is cut to "10.", which reads as 10 and gives 100. Text that is no
// number parses as 0 and fails.
bool KZBarButtonItemCategory::passesVersionTest() {
  const std::string version = ui::Device::systemVersion().substr(0, 3);
  return std::strtof(version.c_str(), nullptr) * 10 >= 70;
}

void KZBarButtonItemCategory::setTarget(ui::BarButtonItem& item, std::weak_ptr<void> target,
                                        ui::BarButtonItem::Action action) {
  if (auto control = std::dynamic_pointer_cast<ui::Control>(item.customView())) {
    // The earlier action for this target is removed first, so a second call replaces it instead of
    // making one tap run both.
    control->removeTarget(target.lock().get(), ui::TouchUpInside);
    // The item holds the button and the button holds this action, so a strong reference to the
    // item would form a cycle and neither would be freed.
    std::weak_ptr<ui::BarButtonItem> weakItem = item.weak_from_this();
    control->addTarget(
        target,
        [weakItem, action](ui::Control&, ui::ControlEvent) {
          if (auto owner = weakItem.lock(); owner && action) action(*owner);
        },
        ui::TouchUpInside);
    return;
  }
  item.setTarget(std::move(target), std::move(action));
}

void KZBarButtonItemCategory::setCustomViewTitle(ui::BarButtonItem& item, const std::optional<std::string>& title) {
  if (auto button = std::dynamic_pointer_cast<ui::Button>(item.customView())) button->setTitle(title, ui::Normal);
}

KZBarButtonItemCategory::ImagePtr KZBarButtonItemCategory::createImageWithColor(const ui::Color& color) {
  auto canvas = ui::Canvas::make({1, 1}, false, 1);
  if (!canvas) return nullptr;
  canvas->fillRect({0, 0, 1, 1}, color);
  return canvas->makeImage();
}

std::shared_ptr<ui::BarButtonItem> KZBarButtonItemCategory::barButtonItemWithImage(
    const ImagePtr& image, const ImagePtr& downimg, ui::Size size, const std::optional<std::string>& title) {
  if (!image) return nullptr;
  // Past the version test a title wins: the item is text alone, and the images and size are not
  // used. A missing image has already ended the call, even when a title is given.
  if (passesVersionTest() && hasText(title)) return textItem(*title);
  auto button = ui::Button::make(ui::Button::Type::Custom);
  button->contentVerticalAlignment = ui::ContentVerticalAlignment::Center;
  button->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Center;
  button->titleLabel()->setFont(kTitleFont);
  button->setImage(image, ui::Normal);
  button->setImage(downimg, ui::Highlighted);
  button->setExclusiveTouch(true);
  button->setTitle(title, ui::Normal);
  button->setTitleColor(ui::Color::white(), ui::Normal);
  const ui::Size text = titleSize(title.value_or(""));
  // Each dimension takes the larger of text and requested size: text of 52 x 19 with a size of 44
  // x 44 gives 52 x 44.
  button->setFrame({0, 0, std::max(text.width, size.width), std::max(text.height, size.height)});
  button->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
  return ui::BarButtonItem::withCustomView(button);
}

std::shared_ptr<ui::BarButtonItem> KZBarButtonItemCategory::barButtonItemWithImage(
    const ImagePtr& image, const ImagePtr& downimg, ui::Size size, const std::optional<std::string>& title,
    bool leftButtonItem) {
  if (!image) return nullptr;
  if (passesVersionTest() && hasText(title)) {
    auto item = textItem(*title);
    // Positive widths move the title right and negative ones left, so a left item shifts 7 points
    // inwards and a right item 3 points.
    item->setTitlePositionAdjustment(leftButtonItem ? ui::Size{7, 0} : ui::Size{-3, 0},
                                     ui::BarButtonItem::BarMetrics::Default);
    return item;
  }
  auto button = ui::Button::make(ui::Button::Type::Custom);
  button->contentVerticalAlignment = ui::ContentVerticalAlignment::Center;
  button->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Center;
  double width = size.width;
  if (hasText(title)) {
    button->titleLabel()->setFont(kTitleFont);
    button->setTitle(title, ui::Normal);
    button->setTitleColor(ui::Color::white(), ui::Normal);
    // Must equal the edge inset set below for the same side, since the widened frame has to hold
    // the title plus that inset.
    const double extra = leftButtonItem ? 10 : 6;
    if (leftButtonItem) {
      button->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
      button->setTitleEdgeInsets({0, 10, 0, 0});
    } else {
      button->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Right;
      button->setTitleEdgeInsets({0, 0, 0, 6});
    }
    const double measured = titleSize(*title).width;
    // With a size 44 wide, a left title measuring 50 makes the button 50 + 10 = 60 wide; on the
    // right it would be 56.
    if (measured >= size.width) width = measured + extra;
  }
  // Set as a background, the image fills the button behind the title and follows its widened
  // frame.
  button->setBackgroundImage(image, ui::Normal);
  button->setBackgroundImage(downimg, ui::Highlighted);
  button->setExclusiveTouch(true);
  button->setFrame({0, 0, width, size.height});
  return ui::BarButtonItem::withCustomView(button);
}
