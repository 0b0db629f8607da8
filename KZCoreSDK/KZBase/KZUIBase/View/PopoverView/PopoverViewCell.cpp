/*
 * Draws one menu row with a button used purely for display and a separate line view. The
 * constructor builds both once; the table's data source then sets style, action and line
 * visibility for each use. The row paints its own highlight from the current style.
 */
#include "PopoverViewCell.h"

#include "ui/Screen.h"

extern "C" {
// PopoverPlacement repeats these three values to compute the menu's width, so both sets must
// change together or titles get too little or too much room.
const float PopoverViewCellHorizontalMargin = 15;
const float PopoverViewCellVerticalMargin = 3;
const float PopoverViewCellTitleLeftEdge = 8;
}

namespace {
constexpr double kUnhighlightSeconds = 0.3;
ui::Color highlightColor(unsigned style) { return style == 0 ? ui::Color::grey(0.9) : ui::Color::grey(0.23); }
}  // namespace

// PopoverView measures titles with this same font, so a change here carries over to the menu's
// width.
ui::Font PopoverViewCell::titleFont() { return ui::Font::systemFont(15); }

ui::Color PopoverViewCell::bottomLineColorForStyle(unsigned style) {
  return style == 0 ? ui::Color::grey(0.75) : ui::Color::grey(0.4);
}

PopoverViewCell::PopoverViewCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setBackgroundColor(ui::Color::clear());
  // The built-in selection look is off because setHighlighted colours the background itself.
  setSelectionStyle(SelectionStyle::None);
  auto content = contentView();
  button_ = ui::Button::make(ui::Button::Type::Custom);
  // With touches disabled on the button, a tap counts for the row and reaches the table's
  // selection.
  button_->setUserInteractionEnabled(false);
  button_->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
  button_->setBackgroundColor(content->backgroundColor());
  button_->titleLabel()->setFont(titleFont());
  content->addSubview(button_);
  auto line = ui::View::make();
  content->addSubview(line);
  bottomLine_ = line;
  // Comes last because setStyle uses the button without a null check and colours the line only if
  // it exists.
  setStyle(0);
}

void PopoverViewCell::setAction(const PopoverAction& action) {
  button_->setImage(action.image(), ui::Normal);
  button_->setTitle(action.title(), ui::Normal);
  // Left 8 and right -8 move the title away from the image without narrowing it. Without an image
  // the insets return to zero, which matters when a reused cell had one before.
  button_->setTitleEdgeInsets(action.image()
                                  ? ui::EdgeInsets{0, PopoverViewCellTitleLeftEdge, 0, -PopoverViewCellTitleLeftEdge}
                                  : ui::EdgeInsets{});
}

void PopoverViewCell::showBottomLine(bool show) {
  if (auto line = bottomLine()) line->setHidden(!show);
}

void PopoverViewCell::setStyle(unsigned style) {
  style_ = style;
  if (auto line = bottomLine()) line->setBackgroundColor(bottomLineColorForStyle(style));
  button_->setTitleColor(style == 0 ? ui::Color::black() : ui::Color::white(), ui::Normal);
}

void PopoverViewCell::setHighlighted(bool highlighted, bool animated) {
  ui::TableViewCell::setHighlighted(highlighted, animated);
  if (highlighted) {
    // The highlight appears at once and only its removal fades; the animated flag merely goes to
    // the base class.
    setBackgroundColor(highlightColor(style_));
    return;
  }
  std::weak_ptr<ui::View> weak = weak_from_this();
  ui::View::animate(kUnhighlightSeconds, [weak] {
    if (auto self = weak.lock()) self->setBackgroundColor(ui::Color::clear());
  });
}

void PopoverViewCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  auto content = contentView();
  const ui::Rect b = content->bounds();
  // A row 36 high leaves the button 30, the image height PopoverPlacement scales to. A row 119
  // wide leaves 89, enough for the 88.4 of an 8 gap, a 20 wide image and a 60.4 title.
  button_->setFrame({PopoverViewCellHorizontalMargin, PopoverViewCellVerticalMargin,
                     b.width() - 2 * PopoverViewCellHorizontalMargin, b.height() - 2 * PopoverViewCellVerticalMargin});
  // One physical pixel: at scale 3 the line is a third of a point high.
  const double hairline = 1 / ui::Screen::main().scale();
  if (auto line = bottomLine()) line->setFrame({10, bounds().height() - hairline, bounds().width() - 20, hairline});
}
