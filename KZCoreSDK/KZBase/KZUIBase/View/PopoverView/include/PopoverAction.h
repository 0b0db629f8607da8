#pragma once
// One entry of a popover menu: an optional image, a title and what a tap on it does.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/Image.h"

class PopoverAction {
 public:
  using Handler = std::function<void(PopoverAction& action)>;

  // A missing title becomes "".
  static std::shared_ptr<PopoverAction> actionWithImage(std::shared_ptr<ui::Image> image,
                                                        std::optional<std::string> title, Handler handler);
  static std::shared_ptr<PopoverAction> actionWithTitle(std::optional<std::string> title, Handler handler);

  const std::shared_ptr<ui::Image>& image() const { return image_; }
  const std::string& title() const { return title_; }
  const Handler& handler() const { return handler_; }

  PopoverAction(std::shared_ptr<ui::Image> image, std::string title, Handler handler)
      : image_(std::move(image)), title_(std::move(title)), handler_(std::move(handler)) {}

 private:
  std::shared_ptr<ui::Image> image_;
  std::string title_;
  Handler handler_;
};
