#pragma once
// The arithmetic of the image additions, apart from any drawing: the blur's box size, the
// saturation matrix, and the sizes and rectangles of the scaling and cropping operations.
#include <array>
#include <cstdint>
#include <string>

#include "ui/Geometry.h"

namespace ZQImageMath {

// Radii at or below the single-precision epsilon do not blur; factors this close to 1 do not
// change the saturation.
inline constexpr double kEpsilon = 1.1920928955078125e-7;

// The side of the box of the three-pass box blur that approximates a Gaussian of the radius (in
// points, at the scale): the SVG 1.1 Gaussian-blur box size, made odd so the box has a centre.
int blurBoxSize(double radius, double scale);

// The saturation matrix for a factor, in the multiply's integer form (entries x 256, rounded in
// single precision), given row by row. Rows and columns follow the pixel buffer's channel order
// B, G, R, A, so each input channel's row carries its own BT.709 luminance weight: blue 0.0722,
// green 0.7152, red 0.2126.
std::array<int16_t, 16> saturationMatrix(double factor);
inline constexpr int32_t kSaturationDivisor = 256;

// The size an image of `imageSize` is scaled to before a centred crop to `box`: fitted to the
// box's width when the image is taller than wide, else to its height.
ui::Size croppingBoxSize(ui::Size imageSize, ui::Size box);

// A crop rectangle given upright taken into the stored bitmap of an image of that point size and
// orientation (the platform's numbers: 0 up, 1 down, 2 left, 3 right, 4...7 the mirrored ones).
ui::Rect convertCropRect(const ui::Rect& rect, ui::Size imageSize, int orientation);

// The size of an upright copy of a bitmap of `pixelSize` within `maximum`, keeping its aspect
// ratio; a bitmap within the maximum keeps its size.
ui::Size scaledCopyBounds(ui::Size pixelSize, ui::Size maximum);

// The name of the variant that the main-bundle lookup reads: "a.b" becomes "a_7.b"; names with no
// dot or with more than one are used unchanged.
std::string nameForOS(const std::string& name);

}  // namespace ZQImageMath
