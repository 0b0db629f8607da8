/*
 * Converts texts to and from HTML entities and percent escapes. escapeHTML replaces single bytes,
 * while unescapeHTML walks characters and holds back everything from an ampersand on until a
 * semicolon, another ampersand or the length limit settles whether it is an entity. The URI
 * methods hand the work to the platform and pass none through.
 */
#include "URICode.h"

#include "KZUTF8.h"
#include "platform/PercentEncoding.h"
#include "platform/Utf8.h"

namespace {

// An entity's name is at most five characters: with its ampersand and semicolon seven.
constexpr int kLongestEntity = 7;

std::string decodeEntity(const std::string& name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "nbsp") return " ";
  if (name == "quot") return "\"";
  if (!name.empty() && name[0] == '#') {
    std::string digits = name.substr(1);
    if (digits.empty()) return " ";
    bool numeric = true;
    for (char c : digits) numeric = numeric && c >= '0' && c <= '9';
    if (numeric) {
      switch (std::stoi(digits)) {  // at most four digits: no overflow
        case 123: return "{";
        case 125: return "}";
        case 133: return "...";
        case 146: return "'";
        case 147:
        case 148: return "\"";
        case 151: return "-";
        default: return " ";
      }
    }
  }
  // Unknown names come back as they were written: "&foo;" and "&#x41;" stay unchanged.
  return "&" + name + ";";
}

}  // namespace

std::optional<std::string> URICode::escapeHTML(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out;
  out.reserve(text->size());
  // Going byte by byte is enough, as the bytes of a multi-byte UTF-8 character are all 0x80 or
  // above and match no case.
  for (char c : *text) {
    switch (c) {
      case ' ': out += "&nbsp;"; break;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string URICode::unescapeHTML(const std::optional<std::string>& text) {
  if (!text || text->empty()) return "";
  std::string out;
  out.reserve(text->size());
  bool pending = false;
  std::string entity;  // from the ampersand on
  int entityUnits = 0;
  for (const auto& ch : kzutf8::characters(*text)) {
    if (ch.bytes == ";") {
      if (pending) {
        // Decoded text is not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
        out += decodeEntity(entity.substr(1));
        pending = false;
      } else {
        out += ';';
      }
    } else if (ch.bytes == "&") {
      // A second ampersand proves the first was plain text: "a&b&lt;" gives "a&b<".
      if (pending) out += entity;
      pending = true;
      entity.assign(1, '&');
      entityUnits = 1;
    } else if (!pending) {
      out += ch.bytes;
    } else if (entityUnits + ch.units >= kLongestEntity) {
      out += entity;
      out += ch.bytes;
      pending = false;
    } else {
      entity += ch.bytes;
      entityUnits += ch.units;
    }
  }
  // An ampersand never closed by a semicolon is kept, as in "AT&T".
  if (pending) out += entity;
  return out;
}

std::optional<std::string> URICode::escapeURIComponent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return platform::percentEscape(*text);
}

std::optional<std::string> URICode::unescapeURIComponent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto out = platform::strictPercentUnescape(*text);
  // Well-formed escapes can still spell bytes that are no text: "%FF" gives none.
  if (!out || !platform::isValidUtf8(*out)) return std::nullopt;
  return out;
}
