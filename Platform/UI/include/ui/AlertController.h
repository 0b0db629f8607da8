#pragma once
// An alert or action sheet with a title, a message and buttons, shown over the screen without
// any appearance call to the presenter. Presenting records it (ShownRecord); pressAction()
// stands in for a tap on a button.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ViewController.h"

namespace ui {

class AlertAction {
 public:
  enum class Style { Default, Cancel, Destructive };
  using Handler = std::function<void(AlertAction&)>;

  static std::shared_ptr<AlertAction> make(std::optional<std::string> title, Style style, Handler handler = nullptr);
  AlertAction(std::optional<std::string> title, Style style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

  const std::optional<std::string>& title() const { return title_; }
  Style style() const { return style_; }
  bool enabled = true;
  void run() {
    if (handler_) handler_(*this);
  }

 private:
  std::optional<std::string> title_;
  Style style_;
  Handler handler_;
};

class AlertController : public ViewController {
 public:
  enum class Style { ActionSheet, Alert };

  static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                               Style preferredStyle = Style::Alert);
  AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style);

  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
  Style preferredStyle() const { return style_; }
  void addAction(std::shared_ptr<AlertAction> action);
  const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }

  // Presses the enabled button with this title: the alert is dismissed, and the button's
  // handler runs once the dismissal has ended. False when the alert is not presented or has
  // no such button.
  bool pressAction(const std::string& title);

 protected:
  void willPresent() override;

 private:
  std::optional<std::string> message_;
  Style style_;
  std::vector<std::shared_ptr<AlertAction>> actions_;
};

}  // namespace ui
