/*
 * Reports a call made on the wrong thread to stderr, then aborts the process, so it never returns.
 */
#include "platform/ThreadConfinement.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void threadConfinementBroken(const char* where, const char* file, int line, const char* function) {
  std::fprintf(stderr, "%s:%d: %s must run on %s\n", file, line, function, where);
  std::abort();
}

}  // namespace platform
