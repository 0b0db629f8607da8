#include "platform/ErrnoText.h"

#include <cstring>

namespace platform {

namespace {

// strerror_r has two forms: the GNU one returns the text (which may not be in the buffer), the
// POSIX one fills the buffer and returns 0. Whichever the C library declares is the one called.
[[maybe_unused]] std::string textOf(const char* text, const char*, int) { return text; }
[[maybe_unused]] std::string textOf(int status, const char* buffer, int code) {
  return status == 0 ? std::string(buffer) : "Unknown error " + std::to_string(code);
}

}  // namespace

std::string errnoText(int code) {
  char buffer[256] = "";
  return textOf(strerror_r(code, buffer, sizeof buffer), buffer, code);
}

}  // namespace platform
