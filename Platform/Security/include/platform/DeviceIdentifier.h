#pragma once
// A per-device identifier shared by every library of the kit and kept across launches: a random UUID
// (upper case) made on first use and kept in the shared key store. "" when the store cannot keep one.
#include <string>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

std::string deviceIdentifier();

}  // namespace platform

KZ_API_END
