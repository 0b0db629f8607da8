// Plain loops written so that the compiler can vectorise the per-pixel work: the box filter is
// separable, so each row is summed horizontally once (a running sum) and the vertical pass keeps a
// running column sum over a ring of those row sums; the division by the box area is a
// multiplication and a shift, exact for every sum a box of up to 255 x 255 can reach.
#include "ui/PixelFilters.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ui {
namespace {

bool sameSize(const ConstPixelBuffer& a, const PixelBuffer& b) {
  return a.data && b.data && a.width > 0 && a.height > 0 && a.width == b.width && a.height == b.height &&
         a.rowBytes >= static_cast<size_t>(a.width) * 4 && b.rowBytes >= static_cast<size_t>(b.width) * 4;
}

bool overlaps(const ConstPixelBuffer& a, const PixelBuffer& b) {
  const uint8_t* aEnd = a.data + a.rowBytes * (a.height - 1) + static_cast<size_t>(a.width) * 4;
  const uint8_t* bEnd = b.data + b.rowBytes * (b.height - 1) + static_cast<size_t>(b.width) * 4;
  return a.data < bEnd && b.data < aEnd;
}

// Sums of one row over a window of 2r + 1 pixels, edges repeated, four channels each.
void rowSums(const uint8_t* row, int width, int r, uint32_t* out) {
  uint32_t s[4];
  for (int c = 0; c < 4; ++c) s[c] = row[c] * static_cast<uint32_t>(r + 1);
  for (int i = 1; i <= r; ++i) {
    const uint8_t* p = row + std::min(i, width - 1) * 4;
    for (int c = 0; c < 4; ++c) s[c] += p[c];
  }
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < 4; ++c) out[x * 4 + c] = s[c];
    const uint8_t* in = row + std::min(x + r + 1, width - 1) * 4;
    const uint8_t* outgoing = row + std::max(x - r, 0) * 4;
    for (int c = 0; c < 4; ++c) s[c] += in[c] - outgoing[c];
  }
}

}  // namespace

bool boxConvolve(const ConstPixelBuffer& src, const PixelBuffer& dst, int kernelWidth, int kernelHeight) {
  if (!sameSize(src, dst) || overlaps(src, dst)) return false;
  if (kernelWidth <= 0 || kernelHeight <= 0 || kernelWidth % 2 == 0 || kernelHeight % 2 == 0) return false;
  const int w = src.width, h = src.height;
  const int rx = kernelWidth / 2, ry = kernelHeight / 2;
  const uint64_t area = static_cast<uint64_t>(kernelWidth) * static_cast<uint64_t>(kernelHeight);
  const size_t n = static_cast<size_t>(w) * 4;

  // Row sums of the source rows that the vertical window covers, indexed by row modulo its length.
  const int ring = kernelHeight + 1;
  std::vector<uint32_t> sums(static_cast<size_t>(std::min(ring, h + 1)) * n);
  std::vector<int> held(static_cast<size_t>(std::min(ring, h + 1)), -1);
  auto rowOf = [&](int k) -> const uint32_t* {
    size_t slot = static_cast<size_t>(k % static_cast<int>(held.size()));
    uint32_t* out = sums.data() + slot * n;
    if (held[slot] != k) {
      rowSums(src.data + src.rowBytes * static_cast<size_t>(k), w, rx, out);
      held[slot] = k;
    }
    return out;
  };

  std::vector<uint32_t> column(n, 0);
  for (int i = -ry; i <= ry; ++i) {
    const uint32_t* s = rowOf(std::clamp(i, 0, h - 1));
    for (size_t x = 0; x < n; ++x) column[x] += s[x];
  }

  // q = (sum + area / 2) / area as (sum + area / 2) * m >> 40, exact while sum < 2^24 and area < 2^16.
  const bool exactShift = area < 65536;
  const uint64_t m = (uint64_t(1) << 40) / area + 1;
  const uint32_t half = static_cast<uint32_t>(area / 2);
  for (int y = 0; y < h; ++y) {
    uint8_t* out = dst.data + dst.rowBytes * static_cast<size_t>(y);
    const uint32_t* col = column.data();
    if (exactShift) {
      for (size_t x = 0; x < n; ++x) out[x] = static_cast<uint8_t>((static_cast<uint64_t>(col[x] + half) * m) >> 40);
    } else {
      for (size_t x = 0; x < n; ++x) out[x] = static_cast<uint8_t>((col[x] + half) / area);
    }
    if (y + 1 == h) break;
    const uint32_t* incoming = rowOf(std::min(y + ry + 1, h - 1));
    const uint32_t* outgoing = rowOf(std::max(y - ry, 0));
    for (size_t x = 0; x < n; ++x) column[x] += incoming[x] - outgoing[x];
  }
  return true;
}

bool colorMatrixMultiply(const ConstPixelBuffer& src, const PixelBuffer& dst, const int16_t matrix[16],
                         int32_t divisor) {
  if (!sameSize(src, dst) || divisor <= 0 || !matrix) return false;
  int32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = matrix[i];
  // A negative sum rounds to 0 or below and is clamped to 0 anyway; the usual divisor (256) is a
  // power of two and becomes a shift.
  const int32_t half = divisor / 2;
  int shift = -1;
  if ((divisor & (divisor - 1)) == 0) shift = __builtin_ctz(static_cast<unsigned>(divisor));
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* in = src.data + src.rowBytes * static_cast<size_t>(y);
    uint8_t* out = dst.data + dst.rowBytes * static_cast<size_t>(y);
    for (int x = 0; x < src.width; ++x) {
      const int32_t p0 = in[x * 4], p1 = in[x * 4 + 1], p2 = in[x * 4 + 2], p3 = in[x * 4 + 3];
      int32_t q[4];
      for (int i = 0; i < 4; ++i) {
        int32_t sum = p0 * m[i] + p1 * m[4 + i] + p2 * m[8 + i] + p3 * m[12 + i] + half;
        sum = sum < 0 ? 0 : sum;
        q[i] = shift >= 0 ? sum >> shift : sum / divisor;
      }
      for (int i = 0; i < 4; ++i) out[x * 4 + i] = static_cast<uint8_t>(q[i] > 255 ? 255 : q[i]);
    }
  }
  return true;
}

}  // namespace ui
