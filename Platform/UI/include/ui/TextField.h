#pragma once
// A one-line text field. Its text may be absent, which differs from the empty text. A tap makes
// it the first responder (when enabled and its delegate agrees); the keys then edit its text at
// the end: every change is offered to the delegate first (a range and its replacement, counted in
// UTF-16 code units as on the phone), then sent as the editing-changed event and posted as
// kTextFieldTextDidChangeNotification with the field as object. The return key asks the delegate
// (textFieldShouldReturn) and sends editing-did-end-on-exit when it agrees. Secure entry shows
// bullets and may be switched while the field is shown; the text stays.
#include <memory>
#include <optional>
#include <string>

#include "ui/AttributedString.h"
#include "ui/Button.h"
#include "ui/Control.h"

namespace ui {

class TextField;

inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "TextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "TextFieldTextDidEndEditingNotification";

// A range of text in UTF-16 code units.
struct TextFieldRange {
  size_t location = 0;
  size_t length = 0;
  bool operator==(const TextFieldRange&) const = default;
};

// Every operation is optional; the defaults agree to everything.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& /*field*/) { return true; }
  virtual void textFieldDidBeginEditing(TextField& /*field*/) {}
  virtual bool textFieldShouldEndEditing(TextField& /*field*/) { return true; }
  virtual void textFieldDidEndEditing(TextField& /*field*/) {}
  virtual bool textFieldShouldChangeCharacters(TextField& /*field*/, TextFieldRange /*range*/,
                                               const std::string& /*replacement*/) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField& /*field*/) { return true; }
  virtual bool textFieldShouldReturn(TextField& /*field*/) { return true; }
};

class TextField : public Control {
 public:
  enum class ClearButtonMode { Never, WhileEditing, UnlessEditing, Always };
  enum class BorderStyle { None, Line, Bezel, RoundedRect };

  explicit TextField(Rect frame = {});
  static std::shared_ptr<TextField> make(Rect frame = {});

  const std::optional<std::string>& text() const { return text_; }
  // Sets the text by code: no delegate question, no event, no notification (as on the phone).
  void setText(std::optional<std::string> text);
  const std::optional<std::string>& placeholder() const { return placeholder_; }
  void setPlaceholder(std::optional<std::string> placeholder);
  // The placeholder with its own look; setting a plain placeholder replaces it.
  std::optional<AttributedString> attributedPlaceholder() const;
  void setAttributedPlaceholder(std::optional<AttributedString> placeholder);

  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(std::optional<Color> color);
  TextAlignment textAlignment = TextAlignment::Natural;
  BorderStyle borderStyle = BorderStyle::None;
  ClearButtonMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(ClearButtonMode mode);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure);

  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { delegate_ = delegate; }

  bool isEditing() const { return editing_; }
  // The clear button, present (maybe hidden) once the mode is not Never.
  std::shared_ptr<Button> clearButton() const { return clearButton_; }
  // What the user sees: bullets for secure entry.
  std::string displayedText() const;

  // Responder: first responder and keys.
  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool acceptsTextInput() const override { return editing_; }
  void insertText(const std::string& text) override;
  void deleteBackward() override;

  void touchesEnded(const TouchSet& touches) override;
  void setEnabled(bool enabled) override;
  std::optional<std::string> visibleText() const override;
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void draw(Canvas& canvas, const Rect& rect) override;

  // The clear button's width and its distance from the right edge.
  static constexpr double kClearButtonSize = 19;
  static constexpr double kClearButtonMargin = 6;

 private:
  // Offers a change to the delegate and applies it; whether it was applied.
  bool change(TextFieldRange range, size_t byteStart, size_t byteLength, const std::string& replacement);
  void textChanged();
  void clear();
  void updateClearButton();
  Rect textRect() const;

  std::optional<std::string> text_;
  std::optional<std::string> placeholder_;
  std::optional<AttributedString> attributedPlaceholder_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  ClearButtonMode clearButtonMode_ = ClearButtonMode::Never;
  bool secure_ = false;
  bool editing_ = false;
  std::weak_ptr<TextFieldDelegate> delegate_;
  std::shared_ptr<Button> clearButton_;
};

}  // namespace ui
