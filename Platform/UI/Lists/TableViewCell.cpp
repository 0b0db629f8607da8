/*
 * Draws one table row as a stack of optional views: backgrounds at the back, then the content
 * view, with the accessory and separator added in front. The parts are created or attached when
 * first needed, so a plain row stays light. Highlight and selection both end in
 * updateSelectionLook, which shows or hides a single background. layoutSubviews shares the width
 * between content and accessory, while the table that owns the cell places the separator.
 */
#include "ui/TableViewCell.h"

#include "ui/BezierPath.h"
#include "ui/Canvas.h"
#include "ui/TableView.h"

namespace ui {

namespace {
// The platform's grey of a highlighted row.
Color highlightGrey() { return Color::grey(0.85); }

// The standard accessory: a grey chevron, or a check mark in the tint colour.
class AccessoryMark : public View {
 public:
  using View::View;
  // Chooses the drawing; a change needs setNeedsDisplay to become visible, as setAccessoryType
  // does.
  bool check = false;
  void draw(Canvas& canvas, const Rect& /*rect*/) override {
    Rect b = bounds();
    BezierPath path;
    StrokeStyle style;
    style.lineWidth = 2;
    style.cap = LineCap::Round;
    style.join = LineJoin::Round;
    if (check) {
      // Ends are kept a point inside the bounds because half of the 2-point line falls outside the
      // path. In a 14 by 11 mark the check runs through (1, 5.5), (5.6, 9) and (13, 1).
      path.moveTo({b.minX() + 1, b.midY()});
      path.lineTo({b.minX() + b.width() * 0.4, b.maxY() - 2});
      path.lineTo({b.maxX() - 1, b.minY() + 1});
      canvas.stroke(path, tintColor(), style);
    } else {
      path.moveTo({b.minX() + 1, b.minY() + 1});
      path.lineTo({b.maxX() - 1, b.midY()});
      path.lineTo({b.minX() + 1, b.maxY() - 1});
      canvas.stroke(path, Color::grey(0.78), style);
    }
  }
};
}  // namespace

TableViewCell::TableViewCell(Style style, std::optional<std::string> reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::white());
}

std::shared_ptr<TableViewCell> TableViewCell::make(Style style, std::optional<std::string> reuseIdentifier) {
  return std::make_shared<TableViewCell>(style, std::move(reuseIdentifier));
}

std::shared_ptr<View> TableViewCell::contentView() {
  if (!contentView_) {
    contentView_ = View::make(bounds());
    contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Above the backgrounds, below the accessory and the separator.
    size_t index = (backgroundView_ ? 1 : 0) + (defaultSelectedBackground_ ? 1 : 0) + (selectedBackgroundView_ ? 1 : 0);
    // With a background and one selection background present the index is 2, directly in front of
    // them.
    insertSubview(contentView_, index);
    // The view was made at full width; layout narrows it if there is an accessory.
    setNeedsLayout();
  }
  return contentView_;
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  if (selectedBackgroundView_) {
    insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
    // Takes up the current state at once, so a view set on a selected row shows immediately.
    selectedBackgroundView_->setAlpha(showsSelection() ? 1 : 0);
  }
  setNeedsLayout();
}

void TableViewCell::setSelectionStyle(SelectionStyle style) {
  selectionStyle_ = style;
  // The style may change whether a selected row shows it, so the look is worked out again.
  updateSelectionLook(false);
}

std::shared_ptr<View> TableViewCell::standardAccessory() {
  if (!standardAccessory_) {
    // A small mark at the row's right: the renderer draws a chevron or a check into it.
    standardAccessory_ = std::make_shared<AccessoryMark>();
    standardAccessory_->setOpaque(false);
    // Touches on the mark go to the row beneath it, so tapping there still selects.
    standardAccessory_->setUserInteractionEnabled(false);
  }
  return standardAccessory_;
}

void TableViewCell::setAccessoryType(AccessoryType type) {
  // Remembered even while a custom accessory view hides it, so that setAccessoryView can bring the
  // mark back when that view is removed.
  accessoryType_ = type;
  if (accessoryView_) return;
  if (type == AccessoryType::None) {
    if (standardAccessory_) standardAccessory_->removeFromSuperview();
  } else {
    auto mark = standardAccessory();
    mark->setAccessibilityIdentifier(type == AccessoryType::Checkmark ? "accessory.checkmark" : "accessory.disclosure");
    // The cast relies on standardAccessory being where this view is made, as an AccessoryMark.
    static_cast<AccessoryMark&>(*mark).check = type == AccessoryType::Checkmark;
    mark->setNeedsDisplay();
    if (!mark->superview()) addSubview(mark);
  }
  setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) {
    if (standardAccessory_) standardAccessory_->removeFromSuperview();
    addSubview(accessoryView_);
  } else {
    setAccessoryType(accessoryType_);
  }
  setNeedsLayout();
}

// Created hidden; TableView::placeCell decides whether it shows and sets its frame and colour.
std::shared_ptr<View> TableViewCell::separatorView() {
  if (!separator_) {
    separator_ = View::make();
    separator_->setBackgroundColor(Color::grey(0.78));
    separator_->setUserInteractionEnabled(false);
    separator_->setHidden(true);
    addSubview(separator_);
  }
  return separator_;
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  updateSelectionLook(animated);
}

void TableViewCell::setSelected(bool selected, bool animated) {
  if (selected == selected_) return;
  selected_ = selected;
  updateSelectionLook(animated);
}

// Prefers the custom selection background and otherwise makes a grey one the first time it must
// show. A cell never highlighted gets no extra view.
void TableViewCell::updateSelectionLook(bool animated) {
  bool show = showsSelection();
  std::shared_ptr<View> look = selectedBackgroundView_;
  if (!look && (show || defaultSelectedBackground_)) {
    if (!defaultSelectedBackground_) {
      defaultSelectedBackground_ = View::make(bounds());
      defaultSelectedBackground_->setBackgroundColor(highlightGrey());
      defaultSelectedBackground_->setAlpha(0);
      insertSubview(defaultSelectedBackground_, backgroundView_ ? 1 : 0);
    }
    look = defaultSelectedBackground_;
  }
  if (!look) return;
  look->setFrame(bounds());
  double alpha = show ? 1 : 0;
  // Only disappearing is animated; the look appears at once, so a touch gets an immediate answer.
  if (animated && !show) {
    View::animate(0.3, [look, alpha] { look->setAlpha(alpha); });
  } else {
    look->setAlpha(alpha);
  }
}

// Goes without animation, so a reused cell doesn't fade out its former row's selection.
void TableViewCell::prepareForReuse() {
  setHighlighted(false, false);
  setSelected(false, false);
}

void TableViewCell::layoutSubviews() {
  Rect b = bounds();
  auto accessory =
      accessoryView_ ? accessoryView_ : (accessoryType_ != AccessoryType::None ? standardAccessory_ : nullptr);
  double contentWidth = b.width();
  if (accessory) {
    bool check = !accessoryView_ && accessoryType_ == AccessoryType::Checkmark;
    // A custom view keeps its own size; the standard marks have fixed ones.
    Size s = accessoryView_ ? accessory->frame().size : check ? Size{14, 11} : Size{8, 13};
    // A custom view 60 wide takes 75 points from the content, or kAccessoryWidth if that is more.
    double area = std::max(kAccessoryWidth, s.width + 15);
    // Centred vertically, 15 points from the right edge: a chevron in a 320 by 44 row lands at x
    // 297, y 15.5.
    accessory->setFrame({b.width() - 15 - s.width, (b.height() - s.height) / 2, s.width, s.height});
    contentWidth = std::max(0.0, b.width() - area);
  }
  if (contentView_) contentView_->setFrame({0, 0, contentWidth, b.height()});
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  if (defaultSelectedBackground_) defaultSelectedBackground_->setFrame(b);
}

}  // namespace ui
