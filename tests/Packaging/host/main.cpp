// A tiny host application: links the installed kit and uses its public headers.
#include <cstdio>

#include "KZConfig.h"
#include "KZLog.h"
#include "platform/Format.h"
#include "platform/RunLoop.h"

int main() {
  bool ran = false;
  platform::RunLoop::main().post([&] { ran = true; });
  platform::RunLoop::main().runUntil([&] { return ran; }, 5);
  KZLOG(3, "%@", "not written: logging is off");
  bool fresh = !KZConfig::sharedConfig().appId().has_value();
  std::puts(platform::format("host example: %@", ran && fresh ? "ok" : "failed").c_str());
  return ran && fresh ? 0 : 1;
}
