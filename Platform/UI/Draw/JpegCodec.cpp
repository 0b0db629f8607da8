// JPEG through libjpeg-turbo: it decodes straight into B, G, R, A (opaque, so already
// premultiplied) and keeps the APP1 block, whose EXIF orientation tells how a camera held the
// picture. libjpeg reports fatal errors through a callback that must not return: ours jumps back
// to the decoding function, whose own locals stay valid (nothing with a destructor is created
// between the jump target and the jump).
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
// jpeglib.h needs size_t and FILE declared before it, and jerror.h needs jpeglib.h.
#include <jpeglib.h>

#include <jerror.h>

#include "Draw/Codecs.h"
#include "ui/Diagnostics.h"

namespace ui::codecs {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool truncated = false;
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void onError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are not printed; a premature end of data counts as a failure, since libjpeg would
// otherwise fill the missing part with grey and call it a picture.
void onMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) errors->truncated = true;
}

}  // namespace

std::optional<Decoded> decodeJPEG(std::span<const uint8_t> data) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onError;
  errors.base.emit_message = onMessage;
  // Made before the jump target and never reassigned after it, so a jump back leaves it valid.
  auto out = std::make_unique<Decoded>();

  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    warn(std::string("JPEG not readable: ") + errors.message);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&info, TRUE);
  if (!acceptableSize(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    warn("JPEG refused: " + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) + " pixels");
    return std::nullopt;
  }
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1) {
      ImageOrientation orientation = exifOrientation({marker->data, marker->data_length});
      if (orientation != ImageOrientation::Up) out->orientation = orientation;
    }
  }
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 4);
  while (info.output_scanline < info.output_height && !errors.truncated) {
    JSAMPROW row = out->pixels.data() + static_cast<size_t>(info.output_scanline) * static_cast<size_t>(out->width) * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  if (errors.truncated) {
    jpeg_destroy_decompress(&info);
    warn("JPEG not readable: the data ends early");
    return std::nullopt;
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (errors.truncated) {
    warn("JPEG not readable: the data ends early");
    return std::nullopt;
  }
  return std::move(*out);
}

std::optional<std::vector<uint8_t>> encodeJPEG(const uint8_t* bgra, int width, int height, double quality) {
  if (width <= 0 || height <= 0) return std::nullopt;
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onError;
  errors.base.emit_message = onMessage;
  // libjpeg writes the buffer's address and size while it runs; kept on the heap for the same
  // reason as the decoder's result.
  struct Destination {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
  };
  auto dest = std::make_unique<Destination>();

  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(dest->buffer);
    warn(std::string("JPEG not written: ") + errors.message);
    return std::nullopt;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &dest->buffer, &dest->size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  // The colour channels as stored: premultiplied, which is the picture over black.
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  double clamped = quality < 0 ? 0 : (quality > 1 ? 1 : quality);
  int q = static_cast<int>(std::lround(clamped * 100));
  jpeg_set_quality(&info, q < 1 ? 1 : q, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPROW>(bgra + static_cast<size_t>(info.next_scanline) * static_cast<size_t>(width) * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> out(dest->buffer, dest->buffer + dest->size);
  std::free(dest->buffer);
  return out;
}

}  // namespace ui::codecs
