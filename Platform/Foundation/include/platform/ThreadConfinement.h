#pragma once
// Debug-build checks of thread confinement. State that the code keeps on one thread (the main
// thread's tables, a run loop's session) is touched only from there: a call from elsewhere stops
// the process with the place of the call, instead of racing silently. Release builds check nothing.
#include "platform/RunLoop.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// file, line, function: where the check failed (plain macros: the fuzz build's clang has no
// std::source_location).
[[noreturn]] void threadConfinementBroken(const char* where, const char* file, int line, const char* function);

}  // namespace platform

KZ_API_END

#ifdef NDEBUG
#define KZ_ASSERT_MAIN_THREAD() ((void)0)
#define KZ_ASSERT_RUN_LOOP_THREAD(loop) ((void)0)
#else
#define KZ_ASSERT_MAIN_THREAD()        \
  (::platform::RunLoop::isMainThread() \
       ? static_cast<void>(0)          \
       : ::platform::threadConfinementBroken("the main thread", __FILE__, __LINE__, __func__))
// loop: the RunLoop whose thread owns the state.
#define KZ_ASSERT_RUN_LOOP_THREAD(loop)                  \
  (::platform::RunLoop::currentShared().get() == &(loop) \
       ? static_cast<void>(0)                            \
       : ::platform::threadConfinementBroken("its run loop's thread", __FILE__, __LINE__, __func__))
#endif
