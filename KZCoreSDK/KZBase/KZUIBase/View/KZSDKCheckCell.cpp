/*
 * A checklist row: a title with a tick or a spinner near the right edge, black and semibold when
 * checked, grey and regular when not. setNowTitle and setChecked store their value and lay the
 * title out again from both; setChecked also swaps the marks, so at most one exists at a time.
 * placeMarks positions them after each swap and each layout pass.
 */
#include "KZSDKCheckCell.h"

#include <algorithm>

#include "ui/ResourceBundle.h"
#include "ui/Screen.h"
#include "ui/TextLayout.h"

KZSDKCheckCell::KZSDKCheckCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(SelectionStyle::None);
}

std::shared_ptr<KZSDKCheckCell> KZSDKCheckCell::make(std::optional<std::string> reuseIdentifier) {
  return std::make_shared<KZSDKCheckCell>(ui::TableViewCell::Style::Default, std::move(reuseIdentifier));
}

void KZSDKCheckCell::setNowTitle(const std::optional<std::string>& title) {
  // A missing title becomes three spaces, while an empty string is kept as given.
  nowTitle_ = title.value_or("   ");
  layOutTitle();
}

void KZSDKCheckCell::layOutTitle() {
  if (!titleLabel_) {
    titleLabel_ = ui::RichLabel::make();
    addSubview(titleLabel_);
  }
  ui::TextAttributes attributes;
  attributes.font = checked_ ? ui::Font::semibold(ui::S(12)) : ui::Font::regular(ui::S(12));
  attributes.color = ui::Color::hex(checked_ ? "000000" : "CECECE");
  auto layout = ui::TextLayout::layout(ui::TextContainer::unbounded(), ui::AttributedString(nowTitle_, attributes));
  titleLabel_->setTextLayout(layout);
  const ui::Rect box = layout->rectForRange(layout->visibleRange());
  const double width = box.width();
  // The gap above the text counts towards the height: a box at y 2 and 14 high gives 16, and a
  // negative y counts as 0.
  const double height = std::max(box.origin.y, 0.0) + box.height();
  titleLabel_->setFrame({ui::S(25), (ui::S(45) - height) / 2, width, height});
}

void KZSDKCheckCell::setChecked(bool checked) {
  checked_ = checked;
  // Font and colour depend on checked_, so the title is laid out again after the flag changes.
  layOutTitle();
  if (checked) {
    if (activityView_) {
      activityView_->stopAnimating();
      activityView_->removeFromSuperview();
      activityView_ = nullptr;
    }
    if (!checkImageView_) {
      checkImageView_ = ui::ImageView::make();
      checkImageView_->setImage(ui::Image::named("check", ui::ResourceBundle::core()));
      // What scripted flows wait for: a step that is done.
      checkImageView_->setAccessibilityIdentifier("checkmark");
      addSubview(checkImageView_);
    }
  } else {
    // An existing spinner is kept, so repeated setChecked(false) calls do not restart it.
    if (!activityView_) {
      activityView_ = ui::ActivityIndicator::make(ui::ActivityIndicator::Style::Gray);
      activityView_->startAnimating();
      addSubview(activityView_);
    }
    if (checkImageView_) {
      checkImageView_->removeFromSuperview();
      checkImageView_ = nullptr;
    }
  }
  placeMarks();
}

void KZSDKCheckCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  placeMarks();
}

// A table often gives a row its frame after its state was set: the marks are placed from the
// current width each time, never only when they are made.
void KZSDKCheckCell::placeMarks() {
  const double row = ui::S(45);
  const double mark = ui::S(25);
  // In a row 375 wide the tick starts at x 325. A spinner 20 wide starts at 327.5, so both centre
  // on 337.5 and the swap does not shift the mark sideways.
  if (checkImageView_) checkImageView_->setFrame(ui::Rect{bounds().width() - ui::S(50), (row - mark) / 2, mark, mark});
  if (activityView_) {
    const ui::Size size = activityView_->bounds().size;
    const double iw = size.width, ih = size.height;
    // The y offset uses the spinner's width, as the row has always placed it.
    activityView_->setFrame({bounds().width() - mark - iw - (mark - iw) / 2, (row - ih) / 2 + (mark - iw) / 2, iw, ih});
  }
}
