#include "platform/ThreadConfinement.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void threadConfinementBroken(const char* where, const std::source_location& call) {
  std::fprintf(stderr, "%s:%u: %s must run on %s\n", call.file_name(), unsigned(call.line()), call.function_name(),
               where);
  std::abort();
}

}  // namespace platform
