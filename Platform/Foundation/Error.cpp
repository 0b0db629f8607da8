/*
 * Takes the first string found under four userInfo keys as the error's text, else joins domain and
 * code.
 */
#include "platform/Error.h"

namespace platform {

std::string Error::description() const {
  for (const char* key : {kLocalizedDescriptionKey, "msg", "errmsg", "kErrorUserInfo_Message"}) {
    if (userInfo.is_object()) {
      auto it = userInfo.find(key);
      if (it != userInfo.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return domain + " error " + std::to_string(code);
}

}  // namespace platform
