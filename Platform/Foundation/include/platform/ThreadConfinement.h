#pragma once
// Debug-build checks of thread confinement. State that the code keeps on one thread (the main
// thread's tables, a run loop's session) is touched only from there: a call from elsewhere stops
// the process with the place of the call, instead of racing silently. Release builds check nothing.
#include <source_location>

#include "platform/RunLoop.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

[[noreturn]] void threadConfinementBroken(const char* where, const std::source_location& call);

}  // namespace platform

KZ_API_END

#ifdef NDEBUG
#define KZ_ASSERT_MAIN_THREAD() ((void)0)
#define KZ_ASSERT_RUN_LOOP_THREAD(loop) ((void)0)
#else
#define KZ_ASSERT_MAIN_THREAD()        \
  (::platform::RunLoop::isMainThread() \
       ? static_cast<void>(0)          \
       : ::platform::threadConfinementBroken("the main thread", std::source_location::current()))
// loop: the RunLoop whose thread owns the state.
#define KZ_ASSERT_RUN_LOOP_THREAD(loop)                  \
  (::platform::RunLoop::currentShared().get() == &(loop) \
       ? static_cast<void>(0)                            \
       : ::platform::threadConfinementBroken("its run loop's thread", std::source_location::current()))
#endif
