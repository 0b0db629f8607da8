#pragma once
// The Cairo side of a Canvas, for the drawing code of this layer (text, rendering).
#include <cairo.h>

#include <memory>
#include <vector>

#include "PixelBufferPool.h"
#include "ui/Canvas.h"

namespace ui {

struct Canvas::Native {
  // A mask clip waiting for its state to end: painting since then went into a group.
  struct PendingMask {
    cairo_pattern_t* mask = nullptr;
  };
  struct Level {
    double alpha = 1;
    std::vector<PendingMask> masks;
    int groupsOpen = 0;  // beginGroup() calls not yet ended at this level
  };

  std::unique_ptr<pixels::Buffer> pixels;  // what the surface draws into (rows of width * 4 bytes)
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  Size size;
  double scale = 1;
  bool opaque = false;
  int width = 0;
  int height = 0;
  std::vector<Level> levels{Level{}};

  ~Native();
  Level& level() { return levels.back(); }
  // Composites the pending mask groups of the current level onto what lies beneath.
  void finishMasks(Level& level);
  // Brings everything painted so far onto the surface, for reading.
  void flushPending();
};

// A Cairo surface over an image's pixels (not copied; Cairo only reads a source). The image must
// outlive the surface.
cairo_surface_t* surfaceOf(const Image& image);

// The matrix that takes user space to the image's stored pixels, for an upright draw into the
// rectangle (orientation applied), and the one for a raw bitmap draw.
cairo_matrix_t uprightPatternMatrix(const Image& image, const Rect& rect);
cairo_matrix_t bitmapPatternMatrix(const Image& image, const Rect& rect);

// Three box blurs approximating a Gaussian of the standard deviation (in pixels), in place.
void gaussianBlur(const PixelBuffer& buffer, double sigma);

}  // namespace ui
