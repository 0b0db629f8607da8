// A tiny host application: links the installed kit and uses its public headers.
#include <any>
#include <cstdio>
#include <memory>

#include "KZConfig.h"
#include "KZHomeRouter.h"
#include "KZLog.h"
#include "KZRouter.h"
#include "platform/Format.h"
#include "platform/RunLoop.h"
#include "ui/ViewController.h"

int main() {
  bool ran = false;
  platform::RunLoop::main().post([&] { ran = true; });
  platform::RunLoop::main().runUntil([&] { return ran; }, 5);
  KZLOG(3, "%@", "not written: logging is off");
  bool fresh = !KZConfig::sharedConfig().appId().has_value();
  // The home module is entered through its route only.
  KZHomeRouter::regist();
  auto home = KZRouter::objectForURL(kKZHomeIndexURL);
  bool routed = home.has_value() && std::any_cast<std::shared_ptr<ui::ViewController>>(home) != nullptr;
  bool ok = ran && fresh && routed;
  std::puts(platform::format("host example: %@", ok ? "ok" : "failed").c_str());
  return ok ? 0 : 1;
}
