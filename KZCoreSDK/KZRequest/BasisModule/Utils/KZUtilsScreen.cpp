// The helpers that read the main screen or show something; they belong on the main thread.
#include <cmath>
#include <typeinfo>

#include "KZUtilsFunctions.h"
#include "platform/Format.h"
#include "ui/AlertController.h"
#include "ui/Screen.h"
#include "ui/ShownRecord.h"
#include "ui/View.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace kzutils {

std::string getResolution() {
  ui::Size pixels = ui::Screen::main().pixelSize();
  return platform::format("%d*%d", static_cast<int>(pixels.width), static_cast<int>(pixels.height));
}

int getScreenSizeType() {
  switch (static_cast<int>(ui::Screen::main().bounds().height())) {
    case 568: return 1;
    case 667: return 2;
    case 736: return 3;
    default: return 0;
  }
}

// The headless screen always offers display links; only its scale decides.
bool isRetinaEnabled() { return ui::Screen::main().scale() == 2.0; }

std::shared_ptr<ui::View> findViewForClass(const std::type_info& viewClass,
                                           const std::vector<std::shared_ptr<ui::View>>& views) {
  for (const auto& view : views) {
    if (!view) continue;
    const ui::View& object = *view;
    if (typeid(object) == viewClass) return view;  // exactly that class, not a subclass
  }
  return nullptr;
}

void showAlert(const KZOptionalText& message) {
  auto alert = ui::AlertController::make("提示", message, ui::AlertController::Style::Alert);
  alert->addAction(ui::AlertAction::make("确定", ui::AlertAction::Style::Cancel));
  alert->modalPresentationStyle = ui::ViewController::PresentationStyle::OverFullScreen;
  auto window = ui::Window::keyWindow();
  auto top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  if (top) {
    top->presentViewController(alert, true);
  } else {
    // A system alert shows even when the host has no window yet; headless, that is the record.
    ui::ShownRecord::shared().recordAlert(alert);
  }
}

}  // namespace kzutils
