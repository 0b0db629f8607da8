#pragma once
// softap_callback and devfind_callback are called on the provisioning or scanning thread;
// what they do belongs to whoever drives device finding (the device controller, a tool, a
// test). That owner installs its handler here; without one the results are dropped.
#include <cstdint>
#include <functional>

#include "platform/Export.h"

KZ_API_BEGIN

class KZDeviceFindCallbacks {
 public:
  using SoftApHandler = std::function<void(const char* mac, const char* productId)>;
  using DevFindHandler = std::function<void(int32_t code, const char* text)>;

  static void setSoftApHandler(SoftApHandler handler);
  static void setDevFindHandler(DevFindHandler handler);
};

// Device-side code writes a text to the kit's log (info level) through this; the kit itself
// never calls it. Logging stays silent until the host configures it.
extern "C" void log_callback(const char* text);

KZ_API_END
