// A geocoding service's reply comes from outside: any body must end in placemarks or an error.
#include <cstdint>
#include <string>

#include "platform/Geocoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<platform::Error> error;
  auto placemarks = platform::Geocoder::parseReply(std::string(reinterpret_cast<const char*>(data), size),
                                                   platform::Location{23.1, 113.3, 1000}, error);
  if (error && !placemarks.empty()) __builtin_trap();  // never both
  for (const auto& p : placemarks) (void)p.locality.value_or(p.administrativeArea.value_or(""));
  return 0;
}
