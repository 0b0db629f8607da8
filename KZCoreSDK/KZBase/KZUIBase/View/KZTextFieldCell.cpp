/*
 * A form row with a title left of a thin separator and a text field right of it. nowText_ mirrors
 * the field: setNowText writes both, and typing reaches it through the text change notification.
 * The cell is also the field's delegate, which needs a shared owner, so that link is made after
 * construction, by make() or on a move to a superview.
 */
#include "KZTextFieldCell.h"

#include <algorithm>

#include "ui/Screen.h"
#include "ui/TextLayout.h"

KZTextFieldCell::KZTextFieldCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setupSubViews();
  setBackgroundColor(ui::Color::hex("FFFFFF"));
  editable_ = true;
  setSelectionStyle(SelectionStyle::None);
  // The observer hears text changes from other fields as well; this address serves only to pick
  // out the cell's own.
  const void* field = textField_.get();
  observer_ = platform::ObserverToken(platform::NotificationCenter::defaultCenter().addObserver(
      ui::kTextFieldTextDidChangeNotification, [this, field](const platform::Notification& note) {
        if (note.object == field) nowText_ = textField_->text().value_or("");
      }));
}

// The observer's callback holds a bare this and reads textField_, so it is dropped before the
// members go.
KZTextFieldCell::~KZTextFieldCell() { observer_.reset(); }

std::shared_ptr<KZTextFieldCell> KZTextFieldCell::make(std::optional<std::string> reuseIdentifier) {
  auto cell = std::make_shared<KZTextFieldCell>(ui::TableViewCell::Style::Default, std::move(reuseIdentifier));
  cell->adoptField();
  return cell;
}

void KZTextFieldCell::adoptField() {
  auto self = std::static_pointer_cast<KZTextFieldCell>(shared_from_this());
  // This pointer shares ownership with the cell but points at its delegate base.
  textField_->setDelegate(std::shared_ptr<ui::TextFieldDelegate>(self, static_cast<ui::TextFieldDelegate*>(this)));
}

void KZTextFieldCell::didMoveToSuperview() {
  ui::TableViewCell::didMoveToSuperview();
  // A cell a table made from its class (not through make) takes its field over here.
  if (!textField_->delegate()) adoptField();
}

void KZTextFieldCell::setupSubViews() {
  const double w = ui::Screen::main().bounds().width();
  const double row = ui::S(70);
  sep_ = ui::View::make({ui::S(100), ui::S(12), 1, row - ui::S(24)});
  sep_->setBackgroundColor(ui::Color::hex("E8E8E8"));
  addSubview(sep_);

  const double sepRight = sep_->frame().maxX();
  // On a screen 375 wide, with sizes unscaled, the separator ends at 101, so the field starts at
  // 113 and is 210 wide, ending at 323.
  textField_ =
      ui::TextField::make({sepRight + ui::S(12), ui::S(12), w - sepRight - ui::S(24) - ui::S(40), row - ui::S(24)});
  const ui::Font font = ui::Font::regular(ui::S(12));
  textField_->setFont(font);
  ui::TextAttributes placeholder;
  placeholder.font = font;
  placeholder.color = ui::Color::hex("CECECE");
  textField_->setAttributedPlaceholder(ui::AttributedString(kPlaceholder, placeholder));
  textField_->setClearButtonMode(ui::TextField::ClearButtonMode::WhileEditing);
  addSubview(textField_);
}

void KZTextFieldCell::setTitle(std::string title) {
  title_ = std::move(title);
  // The label is rebuilt for each title, and an empty title leaves the row without one.
  if (titleLabel_) {
    titleLabel_->removeFromSuperview();
    titleLabel_ = nullptr;
  }
  if (title_.empty()) return;
  ui::TextAttributes attributes;
  attributes.font = ui::Font::regular(ui::S(14));
  attributes.color = ui::Color::hex("000000");
  auto layout = ui::TextLayout::layout(ui::TextContainer::unbounded(), ui::AttributedString(title_, attributes));
  const ui::Rect box = layout->rectForRange(layout->visibleRange());
  const double tw = box.width();
  const double h = std::max(box.origin.y, 0.0) + box.height();
  const double sepRight = sep_->frame().maxX();
  // The title is centred in the space left of the separator: a text 41 wide with the separator
  // ending at 101 starts at 30.
  titleLabel_ = ui::RichLabel::make({(sepRight - tw) / 2, (ui::S(70) - h) / 2, tw, h});
  titleLabel_->setTextLayout(layout);
  addSubview(titleLabel_);
}

void KZTextFieldCell::setNowText(std::string text) {
  // Written directly, so the mirror is right whether or not setText posts a change notification.
  nowText_ = std::move(text);
  textField_->setText(nowText_);
}

void KZTextFieldCell::beginEditing(bool begin) {
  if (begin) {
    textField_->becomeFirstResponder();
  } else {
    textField_->resignFirstResponder();
  }
}

// With editable_ false the user cannot start typing, yet setNowText still changes the field.
bool KZTextFieldCell::textFieldShouldBeginEditing(ui::TextField& /*field*/) { return editable_; }

bool KZTextFieldCell::textFieldShouldReturn(ui::TextField& field) {
  field.resignFirstResponder();
  // Return only ends editing; false declines the field's default handling of the key.
  return false;
}
