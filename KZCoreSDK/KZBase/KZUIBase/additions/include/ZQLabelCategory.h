#pragma once
// Ready-made labels in one call, and a text setter that sizes the label to its text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/Label.h"

class ZQLabelCategory {
 public:
  // A left-aligned label on a clear background; with hasShadow a black shadow 1 point down.
  static std::shared_ptr<ui::Label> labelWithFrame(ui::Rect frame, const std::optional<std::string>& text,
                                                   const ui::Color& textColor, const ui::Font& font, int64_t tag,
                                                   bool hasShadow);
  // A label at (x, y) the size of its text in the font: black text on clear.
  static std::shared_ptr<ui::Label> labelWithText(const std::string& text, const ui::Font& font, double x, double y);
  static std::shared_ptr<ui::Label> labelWithText(const std::string& text, const ui::Color& textColor,
                                                  const ui::Font& font, double x, double y);
  // Sets the text and sizes the label to it, keeping its origin.
  static void setLableText(ui::Label& label, const std::optional<std::string>& text);
};
