/*
 * Binds a new transport to the constructing thread's run loop, in the common modes.
 */
#include "KZMQTTTransport.h"

#include "platform/RunLoop.h"

KZMQTTTransport::KZMQTTTransport()
    : runLoop(&platform::RunLoop::current()), runLoopMode(platform::kCommonRunLoopModes) {}
