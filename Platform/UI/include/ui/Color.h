#pragma once
// A colour: red, green, blue and alpha, each 0...1, not premultiplied, in sRGB.
#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  bool operator==(const Color&) const = default;

  // Components are clamped to 0...1; a component that is not a number becomes 0.
  static Color rgb(double red, double green, double blue, double alpha = 1);
  // A grey: red = green = blue = the level.
  static Color grey(double level, double alpha = 1);
  // Hue, saturation and brightness, each 0...1 (a hue outside wraps around).
  static Color hsb(double hue, double saturation, double brightness, double alpha = 1);
  // Six hexadecimal digits "RRGGBB", upper- or lower-case, with or without a leading "#";
  // surrounding spaces are ignored. The colour is opaque. Nothing for any other text.
  static std::optional<Color> parseHex(std::string_view text);
  // As parseHex, for texts written in the code: a text that is no colour gives clear
  // (and a log line), so a mistyped colour shows as nothing rather than stopping the screen.
  static Color hex(std::string_view text);

  static Color clear() { return {0, 0, 0, 0}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color lightGray() { return grey(2.0 / 3); }
  static Color gray() { return grey(0.5); }
  static Color darkGray() { return grey(1.0 / 3); }
  // The platform's default tint (a blue), inherited by views that set none.
  static Color defaultTint() { return rgb(0, 122 / 255.0, 1); }

  Color withAlpha(double alpha) const;
  // "#RRGGBB" or, when not opaque, "#RRGGBBAA", upper-case.
  std::string hexString() const;
  // Hue, saturation and brightness of this colour (hue 0...1).
  void getHSB(double& hue, double& saturation, double& brightness) const;
  // Channels as 0...255 integers, rounded.
  int red8() const;
  int green8() const;
  int blue8() const;
  int alpha8() const;
  // This colour over another by its alpha (source-over).
  Color over(const Color& below) const;
};

}  // namespace ui
