/*
 * Converts bytes to Base64 text and back in a standard and a URL-safe alphabet. Encoding packs
 * three bytes into a 24-bit number and cuts it into four 6-bit digits; decoding turns characters
 * into sextets through a reverse table, checks count and padding, then repacks them. Malformed
 * text gives nullopt rather than the bytes decoded so far.
 */
#include "platform/Base64.h"

#include <array>

namespace platform {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Table = std::array<int8_t, 256>;

// Inverts an alphabet: in the standard one 'A' maps to 0 and '/' to 63, while -1 marks bytes
// outside it. The index is cast to uint8_t because a plain char may be negative.
Table makeTable(const char* alphabet) {
  Table table;
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

}  // namespace

std::string base64Encode(const uint8_t* data, size_t length, Base64Alphabet alphabet) {
  const char* digits = alphabet == Base64Alphabet::Standard ? kStandard : kUrlSafe;
  const bool pad = alphabet == Base64Alphabet::Standard;
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve 8 characters.
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out.push_back(digits[(v >> 18) & 63]);
    out.push_back(digits[(v >> 12) & 63]);
    out.push_back(digits[(v >> 6) & 63]);
    out.push_back(digits[v & 63]);
  }
  size_t rest = length - i;
  if (rest) {
    // One leftover byte gives two digits and two give three, with the missing low bits zero. The
    // byte 0x4D splits into 010011 and 010000, "TQ", and only the standard alphabet adds "==".
    uint32_t v = uint32_t(data[i]) << 16;
    if (rest == 2) v |= uint32_t(data[i + 1]) << 8;
    out.push_back(digits[(v >> 18) & 63]);
    out.push_back(digits[(v >> 12) & 63]);
    if (rest == 2) out.push_back(digits[(v >> 6) & 63]);
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text, Base64DecodeOptions options) {
  static const Table standard = makeTable(kStandard);
  static const Table urlSafe = makeTable(kUrlSafe);
  const Table& table = options.alphabet == Base64Alphabet::Standard ? standard : urlSafe;

  // Collect the sextets, stopping at the padding.
  Bytes sextets;
  sextets.reserve(text.size());
  size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    int8_t v = table[static_cast<uint8_t>(c)];
    if (v < 0) {
      // Skipped before the padding test, so with this option a line break may also follow the "=".
      if (options.ignoreUnknownCharacters) continue;
      return std::nullopt;
    }
    if (padding) return std::nullopt;  // data after padding
    sextets.push_back(static_cast<uint8_t>(v));
  }
  size_t rest = sextets.size() % 4;
  // A lone leftover sextet holds 6 bits, too few for a byte.
  if (rest == 1 || padding > 2) return std::nullopt;
  const size_t expectedPadding = rest ? 4 - rest : 0;
  // Standard text must carry exactly the padding its length calls for. URL-safe text may leave it
  // out: "TQ" and "TQ==" pass there, "TQ=" does not.
  if (options.alphabet == Base64Alphabet::Standard) {
    if (padding != expectedPadding) return std::nullopt;
  } else if (padding && padding != expectedPadding) {
    return std::nullopt;
  }

  Bytes out;
  out.reserve(sextets.size() / 4 * 3 + 2);
  size_t i = 0;
  for (; i + 4 <= sextets.size(); i += 4) {
    uint32_t v = (uint32_t(sextets[i]) << 18) | (uint32_t(sextets[i + 1]) << 12) | (uint32_t(sextets[i + 2]) << 6) |
                 sextets[i + 3];
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  if (rest) {
    // Two sextets hold 12 bits for one byte and three hold 18 for two, leaving 4 or 2 spare. "TR"
    // would give the same byte as "TQ" but leaves 0x1000 below it, so it is refused.
    uint32_t v = (uint32_t(sextets[i]) << 18) | (uint32_t(sextets[i + 1]) << 12);
    if (rest == 3) v |= uint32_t(sextets[i + 2]) << 6;
    // Non-zero leftover bits mean the text was not made by an encoder.
    if ((rest == 2 && (v & 0xFFFF)) || (rest == 3 && (v & 0xFF))) return std::nullopt;
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (rest == 3) out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

}  // namespace platform
