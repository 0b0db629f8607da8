/*
 * Places baselines and computes heights from one point size; without a font that size is 0 and
 * only the paddings remain.
 */
#include "KZTextLineModifier.h"

#include "ui/Device.h"

KZTextLineModifier::KZTextLineModifier()
    : lineHeightMultiple(ui::Device::systemVersionNumber() < 9.0 ? 1.3125 : 1.34) {}

void KZTextLineModifier::modifyLines(std::vector<ui::TextLine>& lines, const ui::AttributedString& /*text*/,
                                     const ui::TextContainer& /*container*/) const {
  const double s = pointSize();
  const double ascent = s * ascentMultiple;
  const double lineHeight = s * lineHeightMultiple;
  // Goes by row, so lines sharing a row share a baseline. Size 10, row 2, multiple 1.34: 8.6 +
  // 26.8 = 35.4 below paddingTop.
  for (auto& line : lines) line.position.y = paddingTop + ascent + static_cast<double>(line.row) * lineHeight;
}

std::shared_ptr<ui::TextLinePositionModifier> KZTextLineModifier::copy() const {
  return std::make_shared<KZTextLineModifier>(*this);
}

double KZTextLineModifier::heightForLineCount(size_t count) const {
  if (count == 0) return 0;
  const double s = pointSize();
  return paddingTop + paddingBottom + s * ascentMultiple + s * descentMultiple +
         static_cast<double>(count - 1) * s * lineHeightMultiple;
}
