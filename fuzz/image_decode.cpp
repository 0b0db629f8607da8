// Image data from anywhere (remote pictures, resource files): the PNG and JPEG decoders must
// refuse what is broken or too large with no image, never read or write out of bounds; what they
// accept must be an image whose pixels can all be read and encoded again.
#include <spdlog/spdlog.h>

#include <cstdint>
#include <vector>

#include "ui/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    spdlog::set_level(spdlog::level::off);  // one warning per refused input would drown the run
    return true;
  }();
  (void)quiet;
  std::vector<uint8_t> copy(data, data + size);  // exact size: a read past the end is seen
  auto image = ui::Image::decode(copy);
  if (!image) return 0;
  volatile uint32_t sum = 0;
  for (uint8_t v : image->pixels()) sum = sum + v;
  (void)image->size();
  if (static_cast<size_t>(image->pixelWidth()) * image->pixelHeight() <= 4096) (void)image->pngData();
  return 0;
}
