#pragma once
// A line-position hook for the rich-text layout: it puts every laid-out line on a fixed baseline
// grid computed from one font's point size s (first baseline at paddingTop + s x ascentMultiple,
// then one every s x lineHeightMultiple), and tells the height a number of lines needs. A
// container keeps its own copy of the modifier it is given.
#include <memory>
#include <optional>
#include <vector>

#include "ui/Font.h"
#include "ui/TextContainer.h"

class KZTextLineModifier : public ui::TextLinePositionModifier {
 public:
  // lineHeightMultiple is 1.34, or 1.3125 on system versions below 9.0.
  KZTextLineModifier();
  static std::shared_ptr<KZTextLineModifier> make() { return std::make_shared<KZTextLineModifier>(); }

  std::optional<ui::Font> font;
  double paddingTop = 0;
  double paddingBottom = 0;
  double lineHeightMultiple;
  double ascentMultiple = 0.86;
  double descentMultiple = 0.14;

  void modifyLines(std::vector<ui::TextLine>& lines, const ui::AttributedString& text,
                   const ui::TextContainer& container) const override;
  std::shared_ptr<ui::TextLinePositionModifier> copy() const override;

  // The height of `count` lines: 0 for none.
  double heightForLineCount(size_t count) const;

 private:
  double pointSize() const { return font ? font->pointSize : 0; }
};
