#pragma once
// The binding module's entry. A host application calls KZDeviceBindRouter::regist() once; from then
// on KZRouter::openURL("kz://devicebind/index") opens the product catalogue on the top screen.
#include "platform/Export.h"

KZ_API_BEGIN

// The route of the binding flow.
inline constexpr const char* kKZDeviceBindIndexURL = "kz://devicebind/index";

class KZDeviceBindRouter {
 public:
  // Registers "kz://devicebind/index". Its handler pushes a new category list on the top screen's
  // navigation controller, else presents it modally from the top screen, else (no top screen in
  // the parameters) drops it.
  static void regist();
};

KZ_API_END
