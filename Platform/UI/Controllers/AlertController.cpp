/*
 * Takes an alert from its entry in ShownRecord, made when it is about to be presented, to a press
 * by title, which dismisses it and passes the action to the dismissal as its completion.
 */
#include "ui/AlertController.h"

#include "ui/ShownRecord.h"

namespace ui {

std::shared_ptr<AlertAction> AlertAction::make(std::optional<std::string> title, Style style, Handler handler) {
  return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
}

std::shared_ptr<AlertController> AlertController::make(std::optional<std::string> title,
                                                       std::optional<std::string> message, Style preferredStyle) {
  return std::make_shared<AlertController>(std::move(title), std::move(message), preferredStyle);
}

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style)
    : message_(std::move(message)), style_(style) {
  this->title = std::move(title);
  // An alert covers the screen without taking the presenting screen away.
  modalPresentationStyle = PresentationStyle::OverFullScreen;
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
  if (action) actions_.push_back(std::move(action));
}

void AlertController::willPresent() {
  // shared_from_this needs the alert to be owned by a shared_ptr, as it is when it comes from
  // make.
  ShownRecord::shared().recordAlert(std::static_pointer_cast<AlertController>(shared_from_this()));
}

bool AlertController::pressAction(const std::string& title) {
  if (!presentingViewController()) return false;
  for (auto& action : actions_) {
    // Disabled actions are passed over, so the first enabled one wins when titles repeat. An
    // action without a title matches no text.
    if (action->enabled && action->title() == title) {
      auto pressed = action;
      // The completion holds its own reference, so the action outlives a change to the list or the
      // end of the alert.
      dismissViewController(true, [pressed] { pressed->run(); });
      return true;
    }
  }
  return false;
}

}  // namespace ui
