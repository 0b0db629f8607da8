#pragma once
// Text with attributes over ranges: font, colour, paragraph alignment and baseline offset. The
// text is UTF-8; positions and lengths count characters (Unicode code points), so a Chinese
// character is one, as is a Latin letter. Bytes that are not valid UTF-8 become U+FFFD, the
// replacement character, so such text is drawn with visible marks instead of failing.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Color.h"
#include "ui/Font.h"

namespace ui {

enum class TextAlignment { Left, Center, Right, Justified, Natural };

struct TextRange {
  size_t location = 0;
  size_t length = 0;
  size_t end() const { return location + length; }
  bool operator==(const TextRange&) const = default;
};

// Attributes of a run of text; what is not set takes the defaults: the system font of 17
// points, black, natural (left) alignment, no baseline offset.
struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> color;
  std::optional<TextAlignment> alignment;
  std::optional<double> baselineOffset;  // points up from the line's baseline
  bool operator==(const TextAttributes&) const = default;

  Font resolvedFont() const { return font.value_or(Font::systemFont(17)); }
  Color resolvedColor() const { return color.value_or(Color::black()); }
  // The fields that are set in the other, over these.
  TextAttributes merged(const TextAttributes& over) const;
};

class AttributedString {
 public:
  struct Run {
    TextRange range;
    TextAttributes attributes;
    bool operator==(const Run&) const = default;
  };

  AttributedString() = default;
  explicit AttributedString(std::string_view text, const TextAttributes& attributes = {});

  const std::string& string() const { return text_; }
  size_t length() const { return offsets_.size() - 1; }
  bool empty() const { return text_.empty(); }

  // Attributes over a range (cut to the text), merged over what is there.
  void setAttributes(const TextAttributes& attributes, TextRange range);
  void setAttributes(const TextAttributes& attributes) { setAttributes(attributes, {0, length()}); }
  void setFont(const Font& font, TextRange range);
  void setFont(const Font& font) { setFont(font, {0, length()}); }
  void setColor(const Color& color, TextRange range);
  void setColor(const Color& color) { setColor(color, {0, length()}); }
  void setAlignment(TextAlignment alignment, TextRange range);
  void setAlignment(TextAlignment alignment) { setAlignment(alignment, {0, length()}); }
  void setBaselineOffset(double offset, TextRange range);

  void append(const AttributedString& other);
  void append(std::string_view text, const TextAttributes& attributes = {});
  // Replaces the characters of the range; the new text takes the attributes of the first
  // character replaced (or of the character before, when the range is empty).
  void replaceCharacters(TextRange range, std::string_view text);
  AttributedString substring(TextRange range) const;

  // Maximal runs of equal attributes, in order, covering the text.
  const std::vector<Run>& runs() const { return runs_; }
  TextAttributes attributesAt(size_t index) const;

  // The UTF-8 byte offset of a character position (length() gives the byte length).
  size_t byteOffset(size_t index) const { return offsets_[index < offsets_.size() ? index : offsets_.size() - 1]; }
  // The character position of a byte offset (rounded down to a character start).
  size_t characterIndex(size_t byteOffset) const;
  std::string substringUTF8(TextRange range) const;
  // The code point at a character position.
  char32_t characterAt(size_t index) const;

  // Makes text valid UTF-8, replacing every invalid sequence with U+FFFD.
  static std::string sanitizeUTF8(std::string_view text);

 private:
  TextRange clamp(TextRange range) const;
  void reindex();
  void normalize();

  std::string text_;
  std::vector<size_t> offsets_{0};  // byte offset of each character, and of the end
  std::vector<Run> runs_;
  TextAttributes typing_;  // the attributes an empty string was made with
};

}  // namespace ui
