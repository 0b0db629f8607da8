#pragma once
#include <string>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// The system's text for an errno value ("No such file or directory"), safe on any thread.
std::string errnoDescription(int code);

}  // namespace platform

KZ_API_END
