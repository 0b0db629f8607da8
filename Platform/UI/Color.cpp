/*
 * Makes colours from channel values, hue and hex text, and turns them back into bytes, text and
 * hue. The factory methods bring channels into 0...1 through unit, so out-of-range input is cut
 * off and not refused. Text is different: parseHex returns nothing for text it cannot read, and
 * hex turns that into a warning and the clear colour.
 */
#include "ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/Diagnostics.h"

namespace ui {

namespace {
// std::clamp would let NaN through, so it is caught first.
double unit(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Rounds to the nearest step: 0.5 gives 127.5 and so 128.
int to8(double v) { return static_cast<int>(std::lround(unit(v) * 255)); }
}  // namespace

Color Color::rgb(double r, double g, double b, double a) { return {unit(r), unit(g), unit(b), unit(a)}; }

Color Color::grey(double level, double alpha) { return rgb(level, level, level, alpha); }

Color Color::hsb(double h, double s, double v, double alpha) {
  // Hue is a circle, so it wraps where the other inputs are clamped: 1.25 becomes 0.25 and -0.25
  // becomes 0.75.
  h = std::isfinite(h) ? h - std::floor(h) : 0;
  s = unit(s);
  v = unit(v);
  double sector = h * 6;
  // A tiny negative hue can round up to exactly 1 above, which makes sector 6; the remainder
  // brings it back to 0.
  int i = static_cast<int>(std::floor(sector)) % 6;
  double f = sector - std::floor(sector);
  // p is the lowest channel, q falls and t rises within the sector. Hue 1/12 at full saturation
  // and brightness gives sector 0, f = 0.5 and the channels (1, 0.5, 0).
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: return rgb(v, t, p, alpha);
    case 1: return rgb(q, v, p, alpha);
    case 2: return rgb(p, v, t, alpha);
    case 3: return rgb(p, q, v, alpha);
    case 4: return rgb(t, p, v, alpha);
    default: return rgb(v, p, q, alpha);
  }
}

std::optional<Color> Color::parseHex(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Exactly six digits are accepted; the eight-digit form that hexString writes for colours that
  // are not opaque is not.
  if (text.size() != 6) return std::nullopt;
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "D8" gives 13 * 16 + 8 = 216.
    channels[i] = hi * 16 + lo;
  }
  return rgb(channels[0] / 255.0, channels[1] / 255.0, channels[2] / 255.0, 1);
}

Color Color::hex(std::string_view text) {
  if (auto color = parseHex(text)) return *color;
  warn("no colour in the text \"" + std::string(text) + "\": clear is used");
  return clear();
}

Color Color::withAlpha(double a) const { return {red, green, blue, unit(a)}; }

int Color::red8() const { return to8(red); }
int Color::green8() const { return to8(green); }
int Color::blue8() const { return to8(blue); }
int Color::alpha8() const { return to8(alpha); }

std::string Color::hexString() const {
  char buf[16];
  // The rounded value decides, so an alpha of 0.999 counts as opaque and is left out.
  if (alpha8() == 255)
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", red8(), green8(), blue8());
  else
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", red8(), green8(), blue8(), alpha8());
  return buf;
}

void Color::getHSB(double& hue, double& saturation, double& brightness) const {
  double mx = std::max({red, green, blue}), mn = std::min({red, green, blue});
  double delta = mx - mn;
  brightness = mx;
  saturation = mx > 0 ? delta / mx : 0;
  // Greys have no hue; 0 is reported, and the divisions by delta are avoided.
  if (delta == 0) {
    hue = 0;
    return;
  }
  double h;
  if (mx == red)
    h = (green - blue) / delta;
  else if (mx == green)
    h = 2 + (blue - red) / delta;
  else
    h = 4 + (red - green) / delta;
  h /= 6;
  // Reds that lean towards blue come out negative: (1, 0, 0.5) gives -1/12, which wraps to 11/12.
  hue = h < 0 ? h + 1 : h;
}

Color Color::over(const Color& below) const {
  double a = alpha + below.alpha * (1 - alpha);
  if (a <= 0) return clear();
  // Colours are stored without alpha multiplied in, so the weighted sum is divided by the combined
  // alpha. White at 0.5 over black at 0.5 has alpha 0.75 and channels of 0.5 / 0.75, about 0.67.
  auto mix = [&](double top, double bottom) { return (top * alpha + bottom * below.alpha * (1 - alpha)) / a; };
  return rgb(mix(red, below.red), mix(green, below.green), mix(blue, below.blue), a);
}

}  // namespace ui
