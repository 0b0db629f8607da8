// Value checks, equality, JSON text and small conversions of the helper table.
#include <cmath>

#include "KZUTF8.h"
#include "KZUtilsFunctions.h"
#include "platform/JsonLimits.h"

using nlohmann::json;

namespace kzutils {

namespace {

// A JSON null counts as no value here, just like a KZObject that holds a date or bytes. The
// pointer leads into the object, so it must not outlive it.
const json* jsonOf(const KZObject& object) {
  const json* value = std::get_if<json>(&object);
  return value && !value->is_null() ? value : nullptr;
}
// An empty text still gives a pointer; null means that the object holds no text at all.
const std::string* textOf(const KZObject& object) {
  const json* value = jsonOf(object);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}
// Booleans count as numbers, so isEqualToNumber can find true equal to 1.
bool isNumber(const json* value) { return value && (value->is_number() || value->is_boolean()); }

// The platform's white-space set: tab and the Unicode space separators (line breaks are not white space).
bool isWhiteSpace(std::string_view ch) {
  static const char* const kSpaces[] = {"\t",           " ",           "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xAF",
                                        "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (const char* s : kSpaces)
    if (ch == s) return true;
  // U+2000 ... U+200A
  return ch.size() == 3 && static_cast<uint8_t>(ch[0]) == 0xE2 && static_cast<uint8_t>(ch[1]) == 0x80 &&
         static_cast<uint8_t>(ch[2]) >= 0x80 && static_cast<uint8_t>(ch[2]) <= 0x8A;
}

// Works on whole characters, so that a multi-byte space is dropped in one piece and never cut.
// Inner spaces stay. For "  a b " with its 6 characters, first stops at 2 and last at 5, which
// leaves "a b"; for an all-blank text the loops meet and the result is empty.
std::string trimmed(const std::string& text) {
  auto chars = kzutf8::characters(text);
  size_t first = 0, last = chars.size();
  while (first < last && isWhiteSpace(chars[first].bytes)) ++first;
  while (last > first && isWhiteSpace(chars[last - 1].bytes)) --last;
  std::string out;
  for (size_t i = first; i < last; ++i) out += chars[i].bytes;
  return out;
}

// get_if gives null for any other alternative, so values of different kinds are unequal, and so
// are two objects that both hold none.
template <typename T>
bool sameKind(const KZObject& a, const KZObject& b) {
  const T* x = std::get_if<T>(&a);
  const T* y = std::get_if<T>(&b);
  return x && y && *x == *y;
}

// Compact JSON of a non-empty value of the wanted kind, else the fallback.
std::string toJsonText(const KZObject& object, bool wantArray, const char* fallback) {
  const json* value = jsonOf(object);
  if (!value || (wantArray ? !value->is_array() : !value->is_object()) || value->empty()) return fallback;
  try {
    std::string text = value->dump();
    return text.empty() ? fallback : text;
  } catch (const json::exception&) {  // texts that are not UTF-8
    return fallback;
  }
}

// Only data is parsed, not a JSON text. The first byte settles the kind of the result: valid JSON
// that begins with '[' is an array, with '{' a dictionary. White space in front therefore already
// gives none, as does invalid UTF-8 or a failed parse.
KZObject fromJsonData(const KZObject& object, char opening) {
  const platform::Bytes* data = std::get_if<platform::Bytes>(&object);
  if (!data || data->empty() || (*data)[0] != static_cast<uint8_t>(opening)) return std::monostate{};
  std::string text = platform::textOf(*data);
  if (!kzutf8::isValid(text)) return std::monostate{};
  json parsed = platform::parseJsonBounded(text);
  if (parsed.is_discarded()) return std::monostate{};
  return parsed;
}

// The caller makes sure that two characters exist from this position on. "A1" gives 10 * 16 + 1 =
// 161; "1G" gives 0, not 16, because one bad digit voids the pair.
int hexPair(const std::string& text, size_t at) {
  int value = 0;
  for (size_t i = at; i < at + 2; ++i) {
    char c = text[i];
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return 0;  // a pair that does not read counts as 0
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

// None turns into an empty text instead of staying none; any kind other than text comes back
// unchanged.
KZObject trim(const KZObject& object) {
  const bool none = std::holds_alternative<std::monostate>(object) ||
                    (std::holds_alternative<json>(object) && std::get<json>(object).is_null());
  if (none) return json("");
  if (const std::string* text = textOf(object)) return json(trimmed(*text));
  return object;
}

// An empty dictionary passes but an empty array does not. A text needs something left after
// trimming; numbers, booleans and the kinds outside JSON fail.
bool checkSetAvailable(const KZObject& object) {
  const json* value = jsonOf(object);
  if (!value) return false;
  if (value->is_object()) return true;
  if (value->is_array()) return !value->empty();
  if (value->is_string()) return !trimmed(value->get_ref<const std::string&>()).empty();
  return false;
}

// There is no trimming here, so a single space passes, although checkSetAvailable refuses it.
bool validateString(const KZObject& object) {
  const std::string* text = textOf(object);
  return text && !text->empty();
}

bool validateArray(const KZObject& object) {
  const json* value = jsonOf(object);
  return value && value->is_array() && !value->empty();
}

// Unlike checkSetAvailable, this refuses an empty dictionary.
bool validateDictionary(const KZObject& object) {
  const json* value = jsonOf(object);
  return value && value->is_object() && !value->empty();
}

bool isEqualToString(const KZObject& a, const KZObject& b) {
  const std::string* x = textOf(a);
  const std::string* y = textOf(b);
  return x && y && *x == *y;
}

bool isEqualToAttributedString(const KZObject& a, const KZObject& b) { return sameKind<KZAttributedString>(a, b); }

// Two integers are compared as integers, because a double cannot tell 9007199254740993 from
// 9007199254740992. As soon as one side is a real number both go through double, so 1 equals 1.0.
bool isEqualToNumber(const KZObject& a, const KZObject& b) {
  const json* x = jsonOf(a);
  const json* y = jsonOf(b);
  if (!isNumber(x) || !isNumber(y)) return false;
  auto integral = [](const json* v) { return v->is_number_integer() || v->is_boolean(); };
  if (integral(x) && integral(y)) {
    auto unsignedOf = [](const json* v) { return v->is_number_unsigned(); };
    auto signedOf = [](const json* v) -> int64_t {
      return v->is_boolean() ? (v->get<bool>() ? 1 : 0) : v->get<int64_t>();
    };
    if (unsignedOf(x) && unsignedOf(y)) return x->get<uint64_t>() == y->get<uint64_t>();
    // The sign is checked before the cast, which would otherwise make -1 equal to
    // 18446744073709551615. A boolean against an unsigned 1 also comes through here: true becomes
    // 1, and 1 == 1 holds.
    if (unsignedOf(x) || unsignedOf(y)) {
      const json* u = unsignedOf(x) ? x : y;
      const json* s = unsignedOf(x) ? y : x;
      int64_t other = signedOf(s);
      return other >= 0 && u->get<uint64_t>() == static_cast<uint64_t>(other);
    }
    return signedOf(x) == signedOf(y);
  }
  auto real = [](const json* v) { return v->is_boolean() ? (v->get<bool>() ? 1.0 : 0.0) : v->get<double>(); };
  return real(x) == real(y);
}

// The comparison goes down into nested values and the order of elements counts. Two empty arrays
// are equal.
bool isEqualToArray(const KZObject& a, const KZObject& b) {
  const json* x = jsonOf(a);
  const json* y = jsonOf(b);
  return x && y && x->is_array() && y->is_array() && *x == *y;
}

bool isEqualToDictionary(const KZObject& a, const KZObject& b) {
  const json* x = jsonOf(a);
  const json* y = jsonOf(b);
  return x && y && x->is_object() && y->is_object() && *x == *y;
}

bool isEqualToData(const KZObject& a, const KZObject& b) { return sameKind<platform::Bytes>(a, b); }
bool isEqualToDate(const KZObject& a, const KZObject& b) { return sameKind<KZDate>(a, b); }
bool isEqualToValue(const KZObject& a, const KZObject& b) { return sameKind<KZBoxedValue>(a, b); }

std::string arrayToJson(const KZObject& object) { return toJsonText(object, true, "[]"); }
std::string dictionaryToJson(const KZObject& object) { return toJsonText(object, false, "{}"); }
KZObject jsonToArray(const KZObject& object) { return fromJsonData(object, '['); }
KZObject jsonToDictionary(const KZObject& object) { return fromJsonData(object, '{'); }

// Only the length is checked, never the digits. "#FF8000" has 7 characters, so start is 1 and the
// pairs give 255, 128 and 0, that is red 1.0, green about 0.502 and blue 0.0, always with alpha
// 1.0.
std::optional<KZColor> getColorByHex(const std::string& hex) {
  size_t start;
  if (hex.size() == 6)
    start = 0;
  else if (hex.size() == 7)
    start = 1;  // "#RRGGBB": the first character is skipped whatever it is
  else
    return std::nullopt;
  return KZColor{hexPair(hex, start) / 255.0, hexPair(hex, start + 2) / 255.0, hexPair(hex, start + 4) / 255.0, 1.0};
}

double degreesToRadians(double degrees) { return degrees * 3.141592653589793 / 180; }
double radiansToDegrees(double radians) { return radians * 180 / 3.141592653589793; }

}  // namespace kzutils
