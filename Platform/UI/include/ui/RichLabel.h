#pragma once
// A label for attributed text: it shows a text layout, and whenever it is given a new size it
// lays its text out again in its own bounds (keeping the row limit, truncation, insets and line
// modifier of the container it was given), so centred or right-aligned text follows the label.
// The text sits in the middle of the label's height.
#include <memory>
#include <optional>

#include "ui/TextLayout.h"
#include "ui/View.h"

namespace ui {

class RichLabel : public View {
 public:
  enum class VerticalAlignment { Top, Center, Bottom };

  static std::shared_ptr<RichLabel> make(Rect frame = {});
  explicit RichLabel(Rect frame = {});

  const AttributedString& attributedText() const { return text_; }
  // Lays the text out in the label's bounds with the label's container settings.
  void setAttributedText(AttributedString text);
  std::shared_ptr<TextLayout> textLayout() const { return layout_; }
  // Shows the layout as it is; its text and container settings become the label's.
  void setTextLayout(std::shared_ptr<TextLayout> layout);

  size_t numberOfLines() const { return container_.maximumNumberOfRows(); }
  void setNumberOfLines(size_t rows);
  TextTruncationType truncationType() const { return container_.truncationType(); }
  void setTruncationType(TextTruncationType type);
  const std::shared_ptr<TextLinePositionModifier>& linePositionModifier() const {
    return container_.linePositionModifier();
  }
  void setLinePositionModifier(const std::shared_ptr<TextLinePositionModifier>& modifier);
  EdgeInsets textContainerInsets() const { return container_.insets(); }
  void setTextContainerInsets(EdgeInsets insets);
  VerticalAlignment textVerticalAlignment() const { return verticalAlignment_; }
  void setTextVerticalAlignment(VerticalAlignment alignment);

  void setFrame(Rect frame) override;
  void setBounds(Rect bounds) override;
  // The size of the text laid out within the size, in whole points.
  Size sizeThatFits(Size size) const override;
  void draw(Canvas& canvas, const Rect& rect) override;
  std::optional<std::string> visibleText() const override;

 private:
  void layOutInBounds();

  AttributedString text_;
  TextContainer container_;
  std::shared_ptr<TextLayout> layout_;
  VerticalAlignment verticalAlignment_ = VerticalAlignment::Center;
};

}  // namespace ui
