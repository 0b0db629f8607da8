#include "KzAppScreens.h"

#include <any>

#include "KZRouter.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Screen.h"

namespace kz {

namespace {

// Stands in for the home screen in a kz built without the home module: says so, and offers the
// one road the home screen gives to the binding flow.
class StandInHome final : public ui::ViewController {
 protected:
  void viewDidLoad() override {
    navigationItem().setTitle("我的家");
    auto v = view();
    v->setBackgroundColor(ui::Color::white());
    const double w = v->bounds().width();
    auto note = ui::Label::make({16, 120, w - 32, 40});
    note->setText("kz was built without the home module");
    note->setTextAlignment(ui::TextAlignment::Center);
    note->setTextColor(ui::Color::hex("#8A8A8A"));
    v->addSubview(note);
    auto add = ui::Button::make(ui::Rect{16, 180, w - 32, 60});
    add->setTitle("添加设备");
    add->setTitleColor(ui::Color::hex("#1E2539"));
    add->setBackgroundColor(ui::Color::hex("#F2F3F5"));
    add->setAccessibilityIdentifier("placeholder");
    add->addAction([](ui::Control&, ui::ControlEvent) { KZRouter::openURL(kDeviceBindRoute); }, ui::TouchUpInside);
    v->addSubview(add);
  }
};

// The pointer form of any_cast answers null on a mismatch instead of throwing. The stored type
// must match exactly: a shared_ptr to a derived controller counts as no screen.
std::shared_ptr<ui::ViewController> screenOfRoute(const std::string& route) {
  std::any object = KZRouter::objectForURL(route);
  if (auto screen = std::any_cast<std::shared_ptr<ui::ViewController>>(&object)) return *screen;
  return nullptr;
}

}  // namespace

std::unique_ptr<AppScreens> AppScreens::make() {
  std::unique_ptr<AppScreens> app(new AppScreens());
  app->window_ = ui::Window::make(ui::Screen::main().bounds());
  auto delegate = std::make_shared<ui::ApplicationDelegate>();
  delegate->setWindow(app->window_);
  ui::Application::shared().setDelegate(delegate);
  app->navigation_ = ui::NavigationController::make(app->homeScreen());
  app->window_->setRootViewController(app->navigation_);
  app->window_->makeKeyAndVisible();
  return app;
}

std::shared_ptr<ui::ViewController> AppScreens::homeScreen() {
  if (auto home = screenOfRoute(kHomeRoute)) return home;
  return std::make_shared<StandInHome>();
}

bool AppScreens::launch(const std::string& route) {
  // The home route passes unchecked, since homeScreen() answers even when nothing is registered
  // for it.
  if (route != kHomeRoute && !KZRouter::canOpenURL(route)) return false;
  // A fresh stack: whatever was presented goes first.
  if (auto presented = navigation_->presentedViewController()) navigation_->dismissViewController(false);
  if (auto screen = route == kHomeRoute ? homeScreen() : screenOfRoute(route)) {
    navigation_->setViewControllers({screen}, false);
    return true;
  }
  // Home goes in first, so the handler has a screen to push onto or present over. True then means
  // that the route matched, not that a screen appeared.
  navigation_->setViewControllers({homeScreen()}, false);
  KZRouter::openURL(route);
  return true;
}

bool AppScreens::back(bool animated) {
  std::shared_ptr<ui::ViewController> presenter = navigation_;
  // Stops one short of the top, because the presenter does the dismissing. With A over navigation_
  // and B over A, presenter ends as A and B is taken off.
  while (presenter->presentedViewController() && presenter->presentedViewController()->presentedViewController())
    presenter = presenter->presentedViewController();
  if (auto presented = presenter->presentedViewController()) {
    // A presented navigation stack is popped first, as its own back button would.
    if (auto stack = std::dynamic_pointer_cast<ui::NavigationController>(presented);
        stack && stack->viewControllers().size() > 1)
      return stack->popViewController(animated) != nullptr;
    presenter->dismissViewController(animated);
    return true;
  }
  return navigation_->popViewController(animated) != nullptr;
}

}  // namespace kz
