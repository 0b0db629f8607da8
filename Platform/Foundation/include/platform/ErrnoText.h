#pragma once
// The system's text for an errno value.
#include <string>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// "Connection refused" for ECONNREFUSED. Safe on any thread (strerror's buffer is shared).
std::string errnoText(int code);

}  // namespace platform

KZ_API_END
