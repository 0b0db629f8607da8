/*
 * Both factories end in one make_shared call: the title-only one passes a null image, and value_or
 * turns a missing title into an empty string.
 */
#include "PopoverAction.h"

std::shared_ptr<PopoverAction> PopoverAction::actionWithImage(std::shared_ptr<ui::Image> image,
                                                              std::optional<std::string> title, Handler handler) {
  return std::make_shared<PopoverAction>(std::move(image), std::move(title).value_or(""), std::move(handler));
}

std::shared_ptr<PopoverAction> PopoverAction::actionWithTitle(std::optional<std::string> title, Handler handler) {
  return actionWithImage(nullptr, std::move(title), std::move(handler));
}
