// A tiny host application: links the installed kit and uses its public headers, including an
// upload with a multipart body (its builder's interface must be installed with the kit).
#include <any>
#include <cstdio>
#include <memory>

#include "KZConfig.h"
#include "KZDeviceBindChecksum.h"
#include "KZDeviceBindRouter.h"
#include "KZHomeRouter.h"
#include "KZLog.h"
#include "KZRequest.h"
#include "KZRouter.h"
#include "platform/Format.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

int main() {
  bool ran = false;
  platform::RunLoop::main().post([&] { ran = true; });
  platform::RunLoop::main().runUntil([&] { return ran; }, 5);
  KZLOG(3, "%@", "not written: logging is off");
  bool fresh = !KZConfig::sharedConfig().appId().has_value();

  // Nothing listens on the discard port: the upload is answered with an error, quickly.
  platform::Settings::shared().set("KZ_BASE_URL", "https://127.0.0.1:9/");
  bool answered = false;
  KZRequest::uploadTo(
      "file/upload", {{"name", "photo"}}, {},
      [](KZMultipartFormData& form) {
        form.appendPartWithFormData(platform::Bytes{'h', 'i'}, "note");
      },
      nullptr, [&](const nlohmann::json&, const std::optional<platform::Error>&) { answered = true; },
      [&] { answered = true; });
  platform::RunLoop::main().runUntil([&] { return answered; }, 30);

  // The home module is entered through its route only.
  KZHomeRouter::regist();
  auto home = KZRouter::objectForURL(kKZHomeIndexURL);
  bool routed = home.has_value() && std::any_cast<std::shared_ptr<ui::ViewController>>(home) != nullptr;
  // The binding module opens its catalogue on the top screen's navigation stack. Its first
  // request goes nowhere, as the upload's did.
  auto delegate = std::make_shared<ui::ApplicationDelegate>();
  auto window = ui::Window::make(ui::Screen::main().bounds());
  delegate->setWindow(window);
  ui::Application::shared().setDelegate(delegate);
  auto navigation = ui::NavigationController::make(std::make_shared<ui::ViewController>());
  window->setRootViewController(navigation);
  window->makeKeyAndVisible();
  KZDeviceBindRouter::regist();
  KZRouter::openURL(kKZDeviceBindIndexURL);
  bool bound = navigation->viewControllers().size() == 2;
  // The exported C functions of the access-point name rule.
  const uint8_t name[] = {'s', 'm', 'a', 'r', 't', '-'};
  char digits[2] = {};
  hex2ascii(get_checksum(name, sizeof name), digits);
  bool checksum = digits[0] == '5' && digits[1] == '4';  // 0x54
  window->setRootViewController(nullptr);
  ui::Application::shared().setDelegate(nullptr);

  bool ok = ran && fresh && answered && routed && bound && checksum;
  if (!ok)
    std::printf("ran %d fresh %d answered %d routed %d bound %d checksum %d\n", ran, fresh, answered, routed, bound,
                checksum);
  std::puts(platform::format("host example: %@", ok ? "ok" : "failed").c_str());
  return ok ? 0 : 1;
}
