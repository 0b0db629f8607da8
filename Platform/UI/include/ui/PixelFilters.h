#pragma once
// Filters over four-channel 8-bit pixel buffers: box convolution and colour-matrix multiplication.
// The channels are taken in memory order (channel 0 is the first byte of a pixel); for an
// Image or a Canvas that order is B, G, R, A, premultiplied.
#include <cstddef>
#include <cstdint>

namespace ui {

struct PixelBuffer {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  size_t rowBytes = 0;  // at least width * 4
};

struct ConstPixelBuffer {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  size_t rowBytes = 0;
  ConstPixelBuffer() = default;
  ConstPixelBuffer(const uint8_t* d, int w, int h, size_t r) : data(d), width(w), height(h), rowBytes(r) {}
  ConstPixelBuffer(const PixelBuffer& b) : data(b.data), width(b.width), height(b.height), rowBytes(b.rowBytes) {}
};

// Every channel of every destination pixel becomes the mean of that channel over the
// kernelWidth x kernelHeight box centred on the pixel, rounded to the nearest integer (halves up);
// the box reaches beyond the edges by repeating the edge pixels. The kernel sides must be odd and
// positive, both buffers the same size, and they must not overlap. False when a rule is broken.
bool boxConvolve(const ConstPixelBuffer& src, const PixelBuffer& dst, int kernelWidth, int kernelHeight);

// For each pixel, out[i] = sum over j of in[j] * matrix[j * 4 + i], divided by the divisor,
// rounded to the nearest integer (halves up) and clamped to 0...255: the pixel is a
// row vector multiplied by the 4 x 4 matrix given row by row. The divisor must be positive. The
// buffers must have one size; they may be the same buffer.
bool colorMatrixMultiply(const ConstPixelBuffer& src, const PixelBuffer& dst, const int16_t matrix[16],
                         int32_t divisor);

}  // namespace ui
