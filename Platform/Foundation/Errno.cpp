#include "platform/Errno.h"

#include <array>
#include <cstring>

namespace platform {

std::string errnoDescription(int code) {
  // strerror shares one buffer between threads; the GNU strerror_r returns either our buffer or
  // a static text of its own.
  std::array<char, 256> buffer{};
  return ::strerror_r(code, buffer.data(), buffer.size());
}

}  // namespace platform
