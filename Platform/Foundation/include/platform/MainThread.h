#pragma once
// Work that belongs to the main thread (views, the request layer, the main thread's tables) but
// may be started from any thread.
#include <functional>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// Runs the work at once when called on the main thread; from any other thread it is queued on the
// main queue and runs there later, in the order queued.
void runOnMainThread(std::function<void()> work);

}  // namespace platform

KZ_API_END
