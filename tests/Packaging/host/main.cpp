// A tiny host application: links the installed kit and uses its public headers, including an
// upload with a multipart body (its builder's interface must be installed with the kit).
#include <any>
#include <cstdio>
#include <memory>

#include "KZConfig.h"
#include "KZHomeRouter.h"
#include "KZLog.h"
#include "KZRequest.h"
#include "KZRouter.h"
#include "platform/Format.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"
#include "ui/ViewController.h"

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
      [](KZMultipartFormData& form) { form.appendPartWithFormData(platform::Bytes{'h', 'i'}, "note"); }, nullptr,
      [&](const nlohmann::json&, const std::optional<platform::Error>&) { answered = true; }, [&] { answered = true; });
  platform::RunLoop::main().runUntil([&] { return answered; }, 30);

  // The home module is entered through its route only.
  KZHomeRouter::regist();
  auto home = KZRouter::objectForURL(kKZHomeIndexURL);
  bool routed = home.has_value() && std::any_cast<std::shared_ptr<ui::ViewController>>(home) != nullptr;
  bool ok = ran && fresh && answered && routed;
  std::puts(platform::format("host example: %@", ok ? "ok" : "failed").c_str());
  return ok ? 0 : 1;
}
