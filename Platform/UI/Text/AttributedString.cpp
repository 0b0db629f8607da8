/*
 * Keeps text as valid UTF-8 together with runs of attributes, both addressed by code point rather
 * than by byte. Input is sanitized on the way in, and an offset table maps character positions to
 * bytes; it must be rebuilt whenever the text changes, before any length or index is used. The
 * runs stay in order and cover the text without gaps, and equal neighbours are joined after edits.
 * While there are no characters, typing attributes stand in for the runs.
 */
#include "ui/AttributedString.h"

#include <algorithm>

namespace ui {
namespace {

// The length of the valid UTF-8 sequence at the start of s, or 0 when it is not one (overlong
// forms, surrogates and values past U+10FFFF are not valid).
size_t validSequence(std::string_view s) {
  // Needs at least one byte in s, which the loop in sanitizeUTF8 guarantees.
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n;
  char32_t min, cp;
  if ((c & 0xe0) == 0xc0) {
    n = 2, min = 0x80, cp = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3, min = 0x800, cp = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3f);
  }
  // The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9 and pass. C0 80 gives 0, below the minimum of 0x80
  // for two bytes, and is refused as overlong.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace

// Only fields set in over replace anything; unset ones keep this object's value.
TextAttributes TextAttributes::merged(const TextAttributes& over) const {
  TextAttributes out = *this;
  if (over.font) out.font = over.font;
  if (over.color) out.color = over.color;
  if (over.alignment) out.alignment = over.alignment;
  if (over.baselineOffset) out.baselineOffset = over.baselineOffset;
  return out;
}

std::string AttributedString::sanitizeUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // A sequence cut short costs one replacement per byte: "a" followed by E2 82 becomes "a" and
    // two U+FFFD, as 82 cannot start a sequence either.
    size_t n = validSequence(text.substr(i));
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each byte that starts no valid sequence
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

AttributedString::AttributedString(std::string_view text, const TextAttributes& attributes)
    : text_(sanitizeUTF8(text)), typing_(attributes) {
  // Must come before length() is asked. Empty text gets no run, and its attributes live on in
  // typing_.
  reindex();
  if (length() > 0) runs_.push_back({{0, length()}, attributes});
}

void AttributedString::reindex() {
  // One entry per character plus the end of the text: "aé" gives 0, 1, 3. The extra entry lets a
  // character's size be read as the difference to the next one. Counting non-continuation bytes is
  // enough because text_ is valid UTF-8.
  offsets_.clear();
  for (size_t i = 0; i < text_.size(); ++i)
    if ((static_cast<unsigned char>(text_[i]) & 0xc0) != 0x80) offsets_.push_back(i);
  offsets_.push_back(text_.size());
}

void AttributedString::normalize() {
  std::vector<Run> out;
  for (auto& r : runs_) {
    if (r.range.length == 0) continue;
    // Joining only adds lengths, so it relies on the runs being sorted and adjacent.
    if (!out.empty() && out.back().attributes == r.attributes)
      out.back().range.length += r.range.length;
    else
      out.push_back(r);
  }
  runs_ = std::move(out);
}

TextRange AttributedString::clamp(TextRange range) const {
  // The location is limited first, so the subtraction cannot wrap: in 10 characters, location 8
  // with a huge length becomes 8 and 2.
  size_t loc = std::min(range.location, length());
  size_t len = std::min(range.length, length() - loc);
  return {loc, len};
}

size_t AttributedString::characterIndex(size_t byteOffset) const {
  // Finds the last character starting at or before the byte. In "aé" byte 2 lies inside the second
  // character and gives 1; offsets at or past the end give the length.
  auto it = std::upper_bound(offsets_.begin(), offsets_.end(), byteOffset);
  return static_cast<size_t>(it - offsets_.begin()) - 1;
}

std::string AttributedString::substringUTF8(TextRange range) const {
  range = clamp(range);
  return text_.substr(offsets_[range.location], offsets_[range.end()] - offsets_[range.location]);
}

char32_t AttributedString::characterAt(size_t index) const {
  if (index >= length()) return 0;
  size_t at = offsets_[index], n = offsets_[index + 1] - at;
  auto b = [&](size_t i) { return static_cast<unsigned char>(text_[at + i]); };
  if (n == 1) return b(0);
  // The lead byte's payload depends on the sequence length; nothing is verified again, since the
  // text was sanitized.
  char32_t cp = b(0) & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (b(i) & 0x3f);
  return cp;
}

TextAttributes AttributedString::attributesAt(size_t index) const {
  for (const auto& r : runs_)
    if (index >= r.range.location && index < r.range.end()) return r.attributes;
  // Positions past the end take the last run's attributes.
  return runs_.empty() ? typing_ : runs_.back().attributes;
}

void AttributedString::setAttributes(const TextAttributes& attributes, TextRange range) {
  range = clamp(range);
  if (range.length == 0) {
    // With no characters the change goes to the typing attributes; an empty range in existing text
    // changes nothing.
    if (length() == 0) typing_ = typing_.merged(attributes);
    return;
  }
  std::vector<Run> out;
  for (const auto& r : runs_) {
    // Each run is cut into up to three parts. A run 0 to 10 with the range 3 to 7 becomes 0 to 3,
    // 3 to 7 with the merged attributes, and 7 to 10.
    size_t a = r.range.location, b = r.range.end();
    size_t lo = std::max(a, range.location), hi = std::min(b, range.end());
    if (lo >= hi) {
      out.push_back(r);
      continue;
    }
    if (a < lo) out.push_back({{a, lo - a}, r.attributes});
    out.push_back({{lo, hi - lo}, r.attributes.merged(attributes)});
    if (hi < b) out.push_back({{hi, b - hi}, r.attributes});
  }
  runs_ = std::move(out);
  normalize();
}

void AttributedString::setFont(const Font& font, TextRange range) {
  TextAttributes a;
  a.font = font;
  setAttributes(a, range);
}

void AttributedString::setColor(const Color& color, TextRange range) {
  TextAttributes a;
  a.color = color;
  setAttributes(a, range);
}

void AttributedString::setAlignment(TextAlignment alignment, TextRange range) {
  TextAttributes a;
  a.alignment = alignment;
  setAttributes(a, range);
}

void AttributedString::setBaselineOffset(double offset, TextRange range) {
  TextAttributes a;
  a.baselineOffset = offset;
  setAttributes(a, range);
}

void AttributedString::append(const AttributedString& other) {
  if (other.empty()) return;
  // Taken before the text grows, because the appended runs are shifted by the old length.
  size_t base = length();
  text_ += other.text_;
  reindex();
  for (auto r : other.runs_) {
    r.range.location += base;
    runs_.push_back(r);
  }
  normalize();
}

void AttributedString::append(std::string_view text, const TextAttributes& attributes) {
  append(AttributedString(text, attributes));
}

void AttributedString::replaceCharacters(TextRange range, std::string_view text) {
  range = clamp(range);
  // Replaced text hands on the attributes of its first character. A pure insertion takes those of
  // the character before it, so inserting at 3 copies from 2; at 0 it takes those of the first
  // character, or the typing attributes of an empty text.
  TextAttributes attrs =
      range.length > 0 || range.location == 0 ? attributesAt(range.location) : attributesAt(range.location - 1);
  AttributedString tail = substring({range.end(), length() - range.end()});
  AttributedString head = substring({0, range.location});
  head.append(AttributedString(text, attrs));
  head.append(tail);
  // substring gave head typing attributes of its own; the original ones are put back.
  head.typing_ = typing_;
  *this = std::move(head);
}

AttributedString AttributedString::substring(TextRange range) const {
  range = clamp(range);
  AttributedString out;
  out.text_ = substringUTF8(range);
  out.reindex();
  out.typing_ = range.length > 0 ? attributesAt(range.location) : typing_;
  for (const auto& r : runs_) {
    size_t lo = std::max(r.range.location, range.location), hi = std::min(r.range.end(), range.end());
    // Runs are cut to the range and shifted to start at 0, so the result stands by itself.
    if (lo < hi) out.runs_.push_back({{lo - range.location, hi - lo}, r.attributes});
  }
  return out;
}

}  // namespace ui
