#pragma once
// Ready-made buttons in one call, and a background colour per state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/Button.h"

class ZQButtonCategory {
 public:
  using ImagePtr = std::shared_ptr<ui::Image>;

  // A button of the type with the frame. A non-empty title is set for the normal state in the bold
  // system font of 15; the action is sent on touch-up-inside while the target lives; the image
  // (stretched) is the normal background and the tapped image the highlighted one.
  static std::shared_ptr<ui::Button> buttonWithType(ui::Button::Type type, const std::optional<std::string>& title,
                                                    ui::Rect frame, const ImagePtr& image, const ImagePtr& tappedImage,
                                                    std::weak_ptr<void> target, ui::Control::Action action,
                                                    int64_t tag);
  // The same, with a content image (stretched) shown in front for the normal state.
  static std::shared_ptr<ui::Button> buttonWithType(ui::Button::Type type, const std::optional<std::string>& title,
                                                    ui::Rect frame, const ImagePtr& cImage, const ImagePtr& image,
                                                    const ImagePtr& tappedImage, std::weak_ptr<void> target,
                                                    ui::Control::Action action, int64_t tag);
  // A custom button the size of the image, with the images as normal and highlighted backgrounds.
  static std::shared_ptr<ui::Button> buttonWithBackgroundImage(const ImagePtr& image, const ImagePtr& highlightedImage);
  // A 1 x 1 point image of the colour as the background of the state.
  static void zq_setBackgroundColor(ui::Button& button, const ui::Color& color, uint32_t state);
};
