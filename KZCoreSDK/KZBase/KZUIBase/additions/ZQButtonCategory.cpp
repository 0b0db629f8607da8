/*
 * Makes buttons already fitted with title, images, action and tag, and paints a button's
 * background in a flat colour for a given state. The longer buttonWithType builds on the shorter
 * one and adds a foreground image. Those two stretch their images over the button, while
 * buttonWithBackgroundImage instead sizes the button to its image.
 */
#include "ZQButtonCategory.h"

#include "ZQImageCategory.h"

namespace {
// The whole image stretched over the button.
std::shared_ptr<ui::Image> stretched(const std::shared_ptr<ui::Image>& image) {
  // A null image stays null, so callers can pass optional images straight through.
  return image ? image->resizableImage({}) : nullptr;
}
}  // namespace

std::shared_ptr<ui::Button> ZQButtonCategory::buttonWithType(ui::Button::Type type,
                                                             const std::optional<std::string>& title, ui::Rect frame,
                                                             const ImagePtr& image, const ImagePtr& tappedImage,
                                                             std::weak_ptr<void> target, ui::Control::Action action,
                                                             int64_t tag) {
  auto button = ui::Button::make(type, frame);
  // A missing or empty title leaves the button's title and font as the toolkit made them.
  if (title && !title->empty()) {
    button->setTitle(title, ui::Normal);
    button->titleLabel()->setFont(ui::Font::boldSystemFont(15));
  }
  // Without an action nothing is registered, and the target is then ignored.
  if (action) button->addTarget(std::move(target), std::move(action), ui::TouchUpInside);
  button->setTag(tag);
  button->setBackgroundImage(stretched(image), ui::Normal);
  button->setBackgroundImage(stretched(tappedImage), ui::Highlighted);
  return button;
}

std::shared_ptr<ui::Button> ZQButtonCategory::buttonWithType(ui::Button::Type type,
                                                             const std::optional<std::string>& title, ui::Rect frame,
                                                             const ImagePtr& cImage, const ImagePtr& image,
                                                             const ImagePtr& tappedImage, std::weak_ptr<void> target,
                                                             ui::Control::Action action, int64_t tag) {
  auto button = buttonWithType(type, title, frame, image, tappedImage, std::move(target), std::move(action), tag);
  button->setImage(stretched(cImage), ui::Normal);
  return button;
}

std::shared_ptr<ui::Button> ZQButtonCategory::buttonWithBackgroundImage(const ImagePtr& image,
                                                                        const ImagePtr& highlightedImage) {
  auto button = ui::Button::make(ui::Button::Type::Custom);
  if (image) {
    // The frame comes from the normal image alone; without one it stays as the toolkit made it,
    // even if a highlighted image is given.
    button->setFrame({0, 0, image->size().width, image->size().height});
    button->setBackgroundImage(image, ui::Normal);
  }
  if (highlightedImage) button->setBackgroundImage(highlightedImage, ui::Highlighted);
  return button;
}

void ZQButtonCategory::zq_setBackgroundColor(ui::Button& button, const ui::Color& color, uint32_t state) {
  // One point of colour is enough because a background image is stretched to the button's bounds.
  // Other states keep their own backgrounds.
  button.setBackgroundImage(ZQImageCategory::imageFromColor(color, {1, 1}), state);
}
