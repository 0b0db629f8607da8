#pragma once
// Where text is laid out: a size (kUnbounded, the largest single-precision float, for a side
// without limit), insets, a row limit, truncation at the end of the last row that shows, and a
// line-position modifier that may move the laid-out lines.
#include <cfloat>
#include <memory>
#include <vector>

#include "ui/AttributedString.h"
#include "ui/Geometry.h"

namespace ui {

class TextContainer;

// One laid-out line. Its position is the left end of its baseline, in the layout's space.
struct TextLine {
  size_t index = 0;  // among the layout's lines
  size_t row = 0;
  TextRange range;  // the characters of the text the line holds (a truncated line may show fewer)
  Point position;
  double width = 0;
  double ascent = 0;
  double descent = 0;
  bool truncated = false;  // ends with the truncation token
  // Distances from the line's start to each character boundary of its range (range.length + 1).
  std::vector<double> caretOffsets;
  // The text engine's own line, for drawing.
  std::shared_ptr<const void> engineLine;

  Rect bounds() const { return {position.x, position.y - ascent, width, ascent + descent}; }
};

// Moves laid-out lines (a fixed baseline grid, for example). The container keeps a copy of the
// modifier it is given, so later changes to the original do not reach it.
class TextLinePositionModifier {
 public:
  virtual ~TextLinePositionModifier() = default;
  virtual void modifyLines(std::vector<TextLine>& lines, const AttributedString& text,
                           const TextContainer& container) const = 0;
  virtual std::shared_ptr<TextLinePositionModifier> copy() const = 0;
};

enum class TextTruncationType { None, End };

class TextContainer {
 public:
  static constexpr double kUnbounded = FLT_MAX;

  TextContainer() = default;
  explicit TextContainer(Size size) : size_(size) {}
  static TextContainer unbounded() { return TextContainer(); }

  Size size() const { return size_; }
  void setSize(Size size) { size_ = size; }
  EdgeInsets insets() const { return insets_; }
  void setInsets(EdgeInsets insets) { insets_ = insets; }
  // 0: no limit.
  size_t maximumNumberOfRows() const { return maximumNumberOfRows_; }
  void setMaximumNumberOfRows(size_t rows) { maximumNumberOfRows_ = rows; }
  TextTruncationType truncationType() const { return truncationType_; }
  void setTruncationType(TextTruncationType type) { truncationType_ = type; }
  // The token that ends a truncated row; "…" in the attributes of the row's last character
  // when none is set.
  const std::optional<AttributedString>& truncationToken() const { return truncationToken_; }
  void setTruncationToken(std::optional<AttributedString> token) { truncationToken_ = std::move(token); }
  const std::shared_ptr<TextLinePositionModifier>& linePositionModifier() const { return modifier_; }
  void setLinePositionModifier(const std::shared_ptr<TextLinePositionModifier>& modifier) {
    modifier_ = modifier ? modifier->copy() : nullptr;
  }

  // The width lines may take, or kUnbounded.
  double lineWidth() const;
  bool hasBoundedWidth() const { return size_.width < kUnbounded / 2; }
  bool hasBoundedHeight() const { return size_.height < kUnbounded / 2; }

 private:
  Size size_{kUnbounded, kUnbounded};
  EdgeInsets insets_;
  size_t maximumNumberOfRows_ = 0;
  TextTruncationType truncationType_ = TextTruncationType::None;
  std::optional<AttributedString> truncationToken_;
  std::shared_ptr<TextLinePositionModifier> modifier_;
};

}  // namespace ui
