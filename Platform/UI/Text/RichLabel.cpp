/*
 * A view that shows attributed text through a cached TextLayout. Setters that affect line breaking
 * store their value in the container and rebuild the layout at the current bounds, while draw just
 * places the cached one. A finished layout can also be handed in, and it is shown as it is until
 * something forces a rebuild.
 */
#include "ui/RichLabel.h"

#include <cmath>

namespace ui {

std::shared_ptr<RichLabel> RichLabel::make(Rect frame) { return std::make_shared<RichLabel>(frame); }

RichLabel::RichLabel(Rect frame) : View(frame) {
  setOpaque(false);
  setUserInteractionEnabled(false);
  // The base constructor cannot reach this class's setFrame, so the container gets its first size
  // here.
  container_.setSize(bounds().size);
}

void RichLabel::layOutInBounds() {
  container_.setSize(bounds().size);
  layout_ = text_.empty() ? nullptr : TextLayout::layout(container_, text_);
  setNeedsDisplay();
}

void RichLabel::setAttributedText(AttributedString text) {
  text_ = std::move(text);
  layOutInBounds();
}

void RichLabel::setTextLayout(std::shared_ptr<TextLayout> layout) {
  if (layout) {
    text_ = layout->text();
    Size own = container_.size();
    // The label takes over the layout's container settings, its row limit and insets included, but
    // keeps its own size for later rebuilds.
    container_ = layout->container();
    container_.setSize(own);
  } else {
    text_ = AttributedString();
  }
  layout_ = std::move(layout);
  setNeedsDisplay();
}

void RichLabel::setNumberOfLines(size_t rows) {
  container_.setMaximumNumberOfRows(rows);
  layOutInBounds();
}

void RichLabel::setTruncationType(TextTruncationType type) {
  container_.setTruncationType(type);
  layOutInBounds();
}

void RichLabel::setLinePositionModifier(const std::shared_ptr<TextLinePositionModifier>& modifier) {
  container_.setLinePositionModifier(modifier);
  layOutInBounds();
}

void RichLabel::setTextContainerInsets(EdgeInsets insets) {
  container_.setInsets(insets);
  layOutInBounds();
}

void RichLabel::setTextVerticalAlignment(VerticalAlignment alignment) {
  verticalAlignment_ = alignment;
  setNeedsDisplay();
}

void RichLabel::setFrame(Rect frame) {
  Size before = bounds().size;
  View::setFrame(frame);
  // A plain move keeps the layout, including one given to setTextLayout.
  if (bounds().size != before) layOutInBounds();
}

void RichLabel::setBounds(Rect b) {
  Size before = bounds().size;
  View::setBounds(b);
  if (bounds().size != before) layOutInBounds();
}

Size RichLabel::sizeThatFits(Size size) const {
  if (text_.empty()) return {};
  // Works on a copy, so measuring leaves the label's own container alone. A width or height of 0
  // or less means no limit.
  TextContainer c = container_;
  c.setSize({size.width > 0 ? size.width : TextContainer::kUnbounded,
             size.height > 0 ? size.height : TextContainer::kUnbounded});
  return TextLayout::layout(c, text_)->textBoundingSize();
}

void RichLabel::draw(Canvas& canvas, const Rect&) {
  if (!layout_) return;
  Rect b = bounds();
  double y = b.y();
  if (verticalAlignment_ != VerticalAlignment::Top) {
    // The text's bottom edge, from the layout's top: what the alignment places in the height.
    Rect text = layout_->textBoundingRect();
    double used = text.maxY() + container_.insets().bottom;
    // In a height of 100, text ending at 40 with a bottom inset of 10 leaves 50: centred text
    // moves down 25, bottom-aligned text 50. Text that is too tall gives a negative room and moves
    // up.
    double room = b.height() - used;
    y += verticalAlignment_ == VerticalAlignment::Center ? room / 2 : room;
  }
  layout_->draw(canvas, {b.x(), y});
}

std::optional<std::string> RichLabel::visibleText() const {
  if (text_.empty()) return std::nullopt;
  return text_.string();
}

}  // namespace ui
