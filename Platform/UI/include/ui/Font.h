#pragma once
// A font: a face name and a size in points. The kit knows a fixed set of faces (the drawing
// layer maps each to a font file it ships, so pictures are the same on every machine); the
// system fonts are the faces "System" and "System-Bold".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct Font {
  std::string name = "System";
  double pointSize = 17;
  bool operator==(const Font&) const = default;

  static Font systemFont(double size) { return {"System", size}; }
  static Font boldSystemFont(double size) { return {"System-Bold", size}; }
  // The named face at the size; nothing when the kit does not know the face.
  static std::optional<Font> named(std::string_view name, double size);
  static bool exists(std::string_view name);
  // The faces the kit knows, and a way for a host or the drawing layer to add one.
  static std::vector<std::string> knownNames();
  static void registerName(std::string name);

  // The screens' faces by the system version: "PingFangSC-Regular" and "PingFangSC-Semibold"
  // from version "9.0" on, "AppleSDGothicNeo-Regular" and "AppleSDGothicNeo-Bold" below it.
  static std::string regularName();
  static std::string semiboldName();
  static Font regular(double size) { return {regularName(), size}; }
  static Font semibold(double size) { return {semiboldName(), size}; }

  Font withSize(double size) const { return {name, size}; }
  // Whether the face is a bold or semibold one.
  bool isBold() const;
};

}  // namespace ui
