/*
 * Holds a line of UTF-8 text, draws it or a placeholder, and runs its editing session. insertText
 * and deleteBackward go through change, which asks the delegate using UTF-16 positions but edits
 * the string by bytes; textChanged then updates the clear button, repaints and announces the edit.
 * becomeFirstResponder and resignFirstResponder switch editing_, which typing, deleting and the
 * clear button's visibility depend on. The field must already be owned by a shared_ptr when it is
 * edited or given a clear button, because both use shared_from_this.
 */
#include "ui/TextField.h"

#include "platform/NotificationCenter.h"
#include "ui/BezierPath.h"
#include "ui/Canvas.h"
#include "ui/TextContainer.h"
#include "ui/TextDrawing.h"

namespace ui {

namespace {
// UTF-16 code units of UTF-8 text, as the phone counts lengths: four-byte sequences take two.
size_t utf16Length(const std::string& text) {
  // The letter a followed by the four bytes F0 9F 98 80 counts 1 + 2 = 3; continuation bytes add
  // nothing.
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;  // a lead byte starts a character
    if ((c & 0xF8) == 0xF0) ++units;  // beyond the basic plane: a surrogate pair
  }
  return units;
}

// The start of the last character (a well-formed or stray byte counts as one).
size_t lastCharacterStart(const std::string& text) {
  size_t i = text.size();
  while (i > 0) {
    --i;
    // Steps back over continuation bytes: for text ending in E2 82 AC it passes AC and 82 and
    // returns the index of E2, size - 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return i;
    if (text.size() - i >= 4) return text.size() - 1;  // a broken sequence: drop one byte
  }
  // Reached for empty text, or when the whole text is one to three stray continuation bytes, which
  // then go as one character.
  return 0;
}

const char* kBullet = "\xE2\x80\xA2";  // •

// The cross on the clear button.
class ClearGlyph : public View {
 public:
  using View::View;
  void draw(Canvas& canvas, const Rect& /*rect*/) override {
    // The inset is a share of the size, so the cross fills the middle 36% at whatever size the
    // button has.
    Rect b = bounds().insetBy(bounds().width() * 0.32, bounds().height() * 0.32);
    BezierPath cross;
    cross.moveTo({b.minX(), b.minY()});
    cross.lineTo({b.maxX(), b.maxY()});
    cross.moveTo({b.maxX(), b.minY()});
    cross.lineTo({b.minX(), b.maxY()});
    StrokeStyle style;
    style.lineWidth = 1.5;
    style.cap = LineCap::Round;
    canvas.stroke(cross, Color::white(), style);
  }
};
}  // namespace

TextField::TextField(Rect frame) : Control(frame) {
  setOpaque(false);
  contentVerticalAlignment = ContentVerticalAlignment::Center;
}

std::shared_ptr<TextField> TextField::make(Rect frame) { return std::make_shared<TextField>(frame); }

// Properties -------------------------------------------------------------------------------------

void TextField::setText(std::optional<std::string> text) {
  // Setting the text from code asks no delegate and sends no event or notification, unlike the
  // edits that end in textChanged.
  text_ = std::move(text);
  updateClearButton();
  setNeedsDisplay();
}

void TextField::setPlaceholder(std::optional<std::string> placeholder) {
  placeholder_ = std::move(placeholder);
  // Dropped so that attributedPlaceholder() builds a fresh one from the plain string.
  attributedPlaceholder_.reset();
  setNeedsDisplay();
}

std::optional<AttributedString> TextField::attributedPlaceholder() const {
  if (attributedPlaceholder_) return attributedPlaceholder_;
  if (!placeholder_) return std::nullopt;
  // Built on request rather than stored, so a later change of font or alignment shows in the
  // placeholder too.
  return plainText(*placeholder_, font_, Color::grey(0.7), textAlignment);
}

void TextField::setAttributedPlaceholder(std::optional<AttributedString> placeholder) {
  attributedPlaceholder_ = std::move(placeholder);
  if (attributedPlaceholder_) {
    // The plain copy is kept in step because visibleText and sizeThatFits read placeholder_, not
    // the attributed string.
    placeholder_ = attributedPlaceholder_->string();
  } else {
    placeholder_.reset();
  }
  setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void TextField::setTextColor(std::optional<Color> color) {
  textColor_ = color.value_or(Color::black());
  setNeedsDisplay();
}

void TextField::setClearButtonMode(ClearButtonMode mode) {
  clearButtonMode_ = mode;
  // The button is created the first time a mode needs it and then kept; going back to Never just
  // hides it through updateClearButton.
  if (mode != ClearButtonMode::Never && !clearButton_) {
    clearButton_ = Button::make(Rect(0, 0, kClearButtonSize, kClearButtonSize));
    clearButton_->setAccessibilityIdentifier("TextField.clearButton");
    clearButton_->setBackgroundColor(Color::grey(0.78));
    clearButton_->layer()->setCornerRadius(kClearButtonSize / 2);
    auto glyph = std::make_shared<ClearGlyph>(clearButton_->bounds());
    glyph->setOpaque(false);
    // Lets touches reach the button instead of stopping at the glyph on top of it.
    glyph->setUserInteractionEnabled(false);
    clearButton_->addSubview(glyph);
    // The field owns the button and the button owns this action, so a strong pointer here would
    // form a cycle and keep the field alive.
    std::weak_ptr<TextField> weak = std::static_pointer_cast<TextField>(shared_from_this());
    clearButton_->addAction(
        [weak](Control&, ControlEvent) {
          if (auto field = weak.lock()) field->clear();
        },
        TouchUpInside);
    addSubview(clearButton_);
  }
  updateClearButton();
  setNeedsLayout();
}

void TextField::setSecureTextEntry(bool secure) {
  // Switching keeps the text: only how it shows changes.
  secure_ = secure;
  setNeedsDisplay();
}

void TextField::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  // Leaves editing by the normal route, so the delegate and observers are told about it.
  if (!enabled && editing_) resignFirstResponder();
}

std::string TextField::displayedText() const {
  if (!text_) return "";
  if (!secure_) return *text_;
  std::string bullets;
  // Counts characters rather than bytes: a, é and € take 1 + 2 + 3 = 6 bytes but give three
  // bullets.
  size_t characters = 0;
  for (unsigned char c : *text_)
    if ((c & 0xC0) != 0x80) ++characters;
  for (size_t i = 0; i < characters; ++i) bullets += kBullet;
  return bullets;
}

std::optional<std::string> TextField::visibleText() const {
  if (text_ && !text_->empty()) return displayedText();
  return placeholder_;
}

void TextField::updateClearButton() {
  if (!clearButton_) return;
  bool hasText = text_ && !text_->empty();
  bool shows = false;
  switch (clearButtonMode_) {
    case ClearButtonMode::Never: shows = false; break;
    case ClearButtonMode::WhileEditing: shows = editing_; break;
    case ClearButtonMode::UnlessEditing: shows = !editing_; break;
    case ClearButtonMode::Always: shows = true; break;
  }
  // Unset and empty text both hide the button, whatever the mode, as there is nothing to clear.
  clearButton_->setHidden(!(shows && hasText));
}

// Editing ----------------------------------------------------------------------------------------

bool TextField::canBecomeFirstResponder() const { return isEnabled() && isUserInteractionEnabled(); }

bool TextField::becomeFirstResponder() {
  if (editing_) return true;
  if (!canBecomeFirstResponder()) return false;
  // The delegate, actions and observers below run outside code that may release the last owner;
  // this keeps the field alive until the method returns.
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (!Control::becomeFirstResponder()) return false;
  // Set before the callbacks, so they see a field that is editing and a nested call returns at the
  // first check.
  editing_ = true;
  updateClearButton();
  setNeedsDisplay();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActions(EditingDidBegin);
  platform::NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, this);
  return true;
}

bool TextField::resignFirstResponder() {
  // With no session open there is nothing to ask or announce, so just the base class acts.
  if (!editing_) return Control::resignFirstResponder();
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  if (!Control::resignFirstResponder()) return false;
  // Cleared before the callbacks, so one that resigns again takes the early path above and the end
  // is not announced twice.
  editing_ = false;
  updateClearButton();
  setNeedsDisplay();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActions(EditingDidEnd);
  platform::NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, this);
  return true;
}

// range and the byte span must describe the same piece of text: range is what the delegate sees,
// the bytes are what is replaced. Returns false, with the text untouched, if the delegate refuses.
bool TextField::change(TextFieldRange range, size_t byteStart, size_t byteLength, const std::string& replacement) {
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldChangeCharacters(*this, range, replacement)) return false;
  std::string text = text_.value_or("");
  text.replace(byteStart, byteLength, replacement);
  text_ = std::move(text);
  textChanged();
  return true;
}

void TextField::textChanged() {
  updateClearButton();
  setNeedsDisplay();
  sendActions(EditingChanged);
  platform::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
}

void TextField::insertText(const std::string& text) {
  if (!editing_) return;
  auto keep = shared_from_this();
  // A lone newline is the Return key and is not inserted; having no delegate counts as consent.
  if (text == "\n") {
    auto d = delegate();
    if (!d || d->textFieldShouldReturn(*this)) sendActions(EditingDidEndOnExit);
    return;
  }
  std::string current = text_.value_or("");
  // New text goes at the end: an empty range placed after the last UTF-16 unit, and the matching
  // byte offset.
  change({utf16Length(current), 0}, current.size(), 0, text);
}

void TextField::deleteBackward() {
  if (!editing_ || !text_ || text_->empty()) return;
  size_t start = lastCharacterStart(*text_);
  std::string last = text_->substr(start);
  // For a followed by €, start is 1: the delegate gets location 1, length 1, while bytes 1 to 3
  // are removed.
  change({utf16Length(text_->substr(0, start)), utf16Length(last)}, start, last.size(), "");
}

void TextField::clear() {
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
  // Editing begins before the text is emptied, so the begin callbacks still see the old text.
  if (!editing_) becomeFirstResponder();
  text_ = "";
  textChanged();
}

void TextField::touchesEnded(const TouchSet& touches) {
  // Read first, since the base class handles the end of the touch and may change the tracking
  // state.
  bool wasTracking = isTracking();
  Control::touchesEnded(touches);
  if (wasTracking && isTouchInside() && !editing_) becomeFirstResponder();
}

// Layout and drawing -----------------------------------------------------------------------------

Rect TextField::textRect() const {
  Rect b = bounds();
  double right = clearButton_ && !clearButton_->isHidden() ? kClearButtonSize + 2 * kClearButtonMargin : 0;
  double inset = borderStyle == BorderStyle::None ? 0 : 7;
  // The right side gives up the larger of the button's room and the border inset, not their sum. A
  // bordered field 100 wide with no visible button keeps 100 - 7 - 7 = 86; a very narrow one stops
  // at 0.
  return {b.x() + inset, b.y(), std::max(0.0, b.width() - inset - std::max(right, inset)), b.height()};
}

Size TextField::sizeThatFits(Size /*size*/) const {
  // A space stands in when there is neither text nor placeholder, so that a line is still
  // measured.
  Size s =
      textSize(plainText(displayedText().empty() ? placeholder_.value_or(" ") : displayedText(), font_, textColor_),
               {TextContainer::kUnbounded, TextContainer::kUnbounded}, 1);
  // The height is at least 1.2 times the point size: 20 points give 24.
  return {s.width, std::max(s.height, font_.pointSize * 1.2)};
}

void TextField::layoutSubviews() {
  Control::layoutSubviews();
  if (clearButton_) {
    Rect b = bounds();
    clearButton_->setFrame({b.maxX() - kClearButtonMargin - kClearButtonSize, b.midY() - kClearButtonSize / 2,
                            kClearButtonSize, kClearButtonSize});
  }
}

void TextField::draw(Canvas& canvas, const Rect& /*rect*/) {
  Rect b = bounds();
  if (borderStyle == BorderStyle::Line || borderStyle == BorderStyle::Bezel) {
    StrokeStyle line;
    canvas.stroke(BezierPath::rect(b.insetBy(0.5, 0.5)), Color::black(), line);
  } else if (borderStyle == BorderStyle::RoundedRect) {
    canvas.fill(BezierPath::roundedRect(b, 5), Color::white());
    StrokeStyle line;
    line.lineWidth = 0.5;
    // Half the 0.5 line width, so the stroke's outer edge meets the bounds and is not cut off.
    canvas.stroke(BezierPath::roundedRect(b.insetBy(0.25, 0.25), 5), Color::grey(0.8), line);
  }
  std::string shown = displayedText();
  if (!shown.empty()) {
    // A disabled field shows grey whatever text colour was set.
    drawText(canvas, plainText(shown, font_, isEnabled() ? textColor_ : Color::grey(0.56), textAlignment), textRect(),
             1);
  } else if (auto placeholder = attributedPlaceholder()) {
    drawText(canvas, *placeholder, textRect(), 1);
  }
}

}  // namespace ui
