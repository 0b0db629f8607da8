/*
 * Builds and reads CoAP messages in place inside a caller-owned buffer, where capacity bounds the
 * writes and length marks the bytes in use. Positions of options and payload are not stored; they
 * are worked out from the token length in the first byte and the option headers. Option numbers
 * are held as differences from the preceding option, so an insertion walks to its sorted place and
 * then rewrites the delta of the option behind it. After coap_init_pdu, token, options and payload
 * may be set in any order, because the bytes behind an insertion are moved along.
 */
#include "KZCoap.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint64_t kHeaderLength = 4;
constexpr uint8_t kMaxTokenLength = 8;

uint8_t tokenLength(const coap_pdu* pdu) { return pdu->bytes[0] & 0x0F; }

// Where the options begin, or false when the header and token do not fit in the message.
bool optionsStart(const coap_pdu* pdu, uint64_t* start) {
  if (pdu->length < kHeaderLength) return false;
  const uint8_t tkl = tokenLength(pdu);
  // The nibble could say 9 to 15, but such token lengths are refused. A 2-byte token puts the
  // first option at offset 6.
  if (tkl > kMaxTokenLength || kHeaderLength + tkl > pdu->length) return false;
  *start = kHeaderLength + tkl;
  return true;
}

// Bytes needed beyond the first header byte: 12 fits in the nibble, 13 to 268 take one byte, and
// 269 and above take two.
int extensionLength(uint32_t v) { return v < 13 ? 0 : (v < 269 ? 1 : 2); }

// Reads the extension of one nibble; false when it is reserved or runs past `available`.
bool readExtended(uint8_t nibble, const uint8_t* bytes, uint64_t available, uint64_t* pos, uint32_t* out) {
  if (nibble < 13) {
    *out = nibble;
    return true;
  }
  if (nibble == 13) {
    if (*pos + 1 > available) return false;
    *out = uint32_t(bytes[*pos]) + 13;
    *pos += 1;
    return true;
  }
  if (nibble == 14) {
    if (*pos + 2 > available) return false;
    *out = ((uint32_t(bytes[*pos]) << 8) | bytes[*pos + 1]) + 269;
    *pos += 2;
    return true;
  }
  return false;  // 15 is reserved
}

struct Walk {
  uint64_t pos;     // where the walk stopped: an option, the payload marker or the end
  uint16_t number;  // number of the last option passed over
};

// Walks the options from the first one to the payload marker or the end; with stopOnGreater,
// stops before the first option whose number exceeds `stopAbove`.
int walkOptions(const coap_pdu* pdu, bool stopOnGreater, uint16_t stopAbove, Walk* walk) {
  uint64_t pos;
  if (!optionsStart(pdu, &pos)) return COAP_ERR_MALFORMED;
  uint16_t running = 0;
  while (pos < pdu->length && pdu->bytes[pos] != COAP_PAYLOAD_MARKER) {
    uint16_t number = running;
    uint64_t length = 0;
    const uint8_t* value = nullptr;
    // The decoder adds the delta to number, so it is given the running total. The separate copy
    // leaves running untouched when the walk stops in front of this option.
    if (coap_decode_option(pdu->bytes + pos, pdu->length - pos, &number, &length, &value) != COAP_OK) {
      return COAP_ERR_MALFORMED;
    }
    // The comparison is strict, so options equal to the limit are passed over and repeated options
    // keep the order in which they were added.
    if (stopOnGreater && number > stopAbove) break;
    running = number;
    pos = uint64_t(value - pdu->bytes) + length;
  }
  walk->pos = pos;
  walk->number = running;
  return COAP_OK;
}

coap_option noOption() { return coap_option{0, 0, nullptr}; }

}  // namespace

extern "C" {

int coap_init_pdu(coap_pdu* pdu) {
  if (pdu->capacity < kHeaderLength) return COAP_ERR_CAPACITY;
  std::memset(pdu->bytes, 0, kHeaderLength);
  // Length restarts at zero and the setters below raise it to 4 as they fill in the header.
  pdu->length = 0;
  coap_set_version(pdu, 1);
  coap_set_type(pdu, 3);
  coap_set_code(pdu, 0);
  coap_set_mid(pdu, 0);
  return COAP_OK;
}

int coap_set_version(coap_pdu* pdu, uint8_t version) {
  if (pdu->capacity < 1) return COAP_ERR_CAPACITY;
  pdu->bytes[0] = uint8_t((pdu->bytes[0] & 0x3F) | ((version & 0x03) << 6));
  // Length only ever grows here, so changing this field in a finished message keeps its options
  // and payload.
  if (pdu->length < 1) pdu->length = 1;
  return COAP_OK;
}

int coap_set_type(coap_pdu* pdu, uint8_t type) {
  if (pdu->capacity < 1) return COAP_ERR_CAPACITY;
  pdu->bytes[0] = uint8_t((pdu->bytes[0] & 0xCF) | ((type & 0x03) << 4));
  if (pdu->length < 1) pdu->length = 1;
  return COAP_OK;
}

int coap_set_code(coap_pdu* pdu, uint8_t code) {
  if (pdu->capacity < 2) return COAP_ERR_CAPACITY;
  pdu->bytes[1] = code;
  if (pdu->length < 2) pdu->length = 2;
  return COAP_OK;
}

int coap_set_mid(coap_pdu* pdu, uint16_t mid) {
  if (pdu->capacity < kHeaderLength) return COAP_ERR_CAPACITY;
  pdu->bytes[2] = uint8_t(mid >> 8);
  pdu->bytes[3] = uint8_t(mid);
  if (pdu->length < kHeaderLength) pdu->length = kHeaderLength;
  return COAP_OK;
}

// Sets or replaces the token and shifts whatever follows it. The bytes are copied in the host's
// memory order, so on a little-endian machine token 0x1234 with n = 2 goes out as 34 12.
int coap_set_token(coap_pdu* pdu, uint64_t token, uint8_t n) {
  if (pdu->capacity < uint64_t(n) + kHeaderLength) return COAP_ERR_CAPACITY;
  if (n > kMaxTokenLength) return COAP_ERR_MALFORMED;
  if (pdu->length > kHeaderLength) {
    const uint8_t old = tokenLength(pdu);
    if (old > kMaxTokenLength || kHeaderLength + old > pdu->length) return COAP_ERR_MALFORMED;
    // Replacing a 2-byte token with a 4-byte one in a 20-byte message gives 22.
    const uint64_t newLength = pdu->length + n - old;
    if (newLength > pdu->capacity) return COAP_ERR_CAPACITY;
    std::memmove(pdu->bytes + kHeaderLength + n, pdu->bytes + kHeaderLength + old, pdu->length - kHeaderLength - old);
    pdu->length = newLength;
  } else {
    pdu->length = kHeaderLength + n;
  }
  std::memcpy(pdu->bytes + kHeaderLength, &token, n);
  pdu->bytes[0] = uint8_t((pdu->bytes[0] & 0xF0) | n);
  return COAP_OK;
}

int coap_add_option(coap_pdu* pdu, uint16_t number, const uint8_t* value, uint16_t length) {
  Walk walk{};
  int rc = walkOptions(pdu, true, number, &walk);
  if (rc != COAP_OK) return rc;
  // With options 3 and 11 present, adding 7 stops at 11 with walk.number 3. The new option gets
  // delta 4, and the delta of option 11 must then drop from 8 to 4.
  const uint16_t delta = uint16_t(number - walk.number);
  const uint64_t headerLength = uint64_t(coap_compute_option_header_len(delta, length));
  const uint64_t added = headerLength + length;
  if (pdu->length + added > pdu->capacity) return COAP_ERR_CAPACITY;

  const uint64_t at = walk.pos;
  // This must be read before the tail moves, because afterwards the position holds the new option.
  const bool beforeOption = at < pdu->length && pdu->bytes[at] != COAP_PAYLOAD_MARKER;
  if (at < pdu->length) std::memmove(pdu->bytes + at + added, pdu->bytes + at, pdu->length - at);
  coap_build_option_header(pdu->bytes + at, headerLength, delta, length);
  if (length > 0) std::memcpy(pdu->bytes + at + headerLength, value, length);
  pdu->length += added;

  if (beforeOption) {
    // The option that now follows was numbered from the one before us: rebase its delta.
    const uint64_t next = at + added;
    // Rebasing can shorten the next header: a delta falling from 13 to 9 loses its extension byte.
    // The call then lowers remaining, and the message length has to follow.
    uint64_t remaining = pdu->length - next;
    rc = coap_adjust_option_deltas(pdu->bytes + next, &remaining, delta);
    if (rc != COAP_OK) return rc;
    pdu->length = next + remaining;
  }
  return COAP_OK;
}

int coap_set_payload(coap_pdu* pdu, const uint8_t* payload, uint64_t length) {
  Walk walk{};
  if (walkOptions(pdu, false, 0, &walk) != COAP_OK) return COAP_ERR_MALFORMED;
  // This is the old marker or the end of the options, so a second call replaces the payload and
  // leaves the options alone.
  const uint64_t at = walk.pos;
  const bool hasMarker = at < pdu->length;
  if (length == 0) {
    // A marker is never left without a payload byte behind it.
    if (hasMarker) pdu->length = at;
    return COAP_OK;
  }
  if (at + 1 + length > pdu->capacity) return COAP_ERR_CAPACITY;
  pdu->bytes[at] = COAP_PAYLOAD_MARKER;
  std::memcpy(pdu->bytes + at + 1, payload, length);
  pdu->length = at + 1 + length;
  return COAP_OK;
}

uint64_t coap_get_token(const coap_pdu* pdu) {
  if (pdu->length < kHeaderLength) return 0;
  const uint8_t n = tokenLength(pdu);
  if (n > kMaxTokenLength || kHeaderLength + n > pdu->length) return 0;
  uint64_t token = 0;
  std::memcpy(&token, pdu->bytes + kHeaderLength, n);
  return token;
}

coap_option coap_get_option(const coap_pdu* pdu, const coap_option* previous) {
  uint64_t start;
  if (!optionsStart(pdu, &start)) return noOption();
  uint64_t pos = start;
  uint16_t running = 0;
  // Number 0 marks a payload view or an empty result, so passing one of those restarts at the
  // first option.
  if (previous && previous->number != 0 && previous->value) {
    // Only a view into this very message is followed; anything else restarts from the first option.
    const uintptr_t base = reinterpret_cast<uintptr_t>(pdu->bytes);
    const uintptr_t v = reinterpret_cast<uintptr_t>(previous->value);
    // The length is compared with the room left instead of being added to v, so a huge value
    // cannot wrap around and pass.
    if (v >= base + start && v <= base + pdu->length && previous->length <= base + pdu->length - v) {
      pos = uint64_t(v - base) + previous->length;
      running = previous->number;
    }
  }
  if (pos >= pdu->length) return noOption();
  if (pdu->bytes[pos] == COAP_PAYLOAD_MARKER) {
    const uint64_t rest = pdu->length - pos - 1;
    // The payload is handed out under number 0, which ends an option loop while still giving its
    // place and size.
    return coap_option{0, rest, rest ? pdu->bytes + pos + 1 : nullptr};
  }
  coap_option view{running, 0, nullptr};
  if (coap_decode_option(pdu->bytes + pos, pdu->length - pos, &view.number, &view.length, &view.value) != COAP_OK) {
    return noOption();
  }
  return view;
}

coap_option coap_get_option_by_num(const coap_pdu* pdu, uint16_t number, uint8_t occurrence) {
  coap_option view = noOption();
  bool first = true;
  unsigned seen = 0;
  for (;;) {
    view = coap_get_option(pdu, first ? nullptr : &view);
    first = false;
    // Number 0 covers the payload, the end and a malformed option. The view returned may therefore
    // describe the payload, and a hit is told by its number, not by its value pointer.
    if (view.number == 0) return view;
    // Numbers rise through the message, so a larger one proves there is no further match.
    if (view.number > number) return noOption();
    // Occurrence counts from 0, so 1 asks for the second option with this number.
    if (view.number == number && seen++ == occurrence) return view;
  }
}

coap_payload coap_get_payload(const coap_pdu* pdu) {
  Walk walk{};
  if (walkOptions(pdu, false, 0, &walk) != COAP_OK) return coap_payload{0, nullptr};
  // Without a marker pos equals the length, and a marker as the last byte has nothing behind it;
  // both give an empty payload.
  if (walk.pos + 1 >= pdu->length) return coap_payload{0, nullptr};
  return coap_payload{pdu->length - walk.pos - 1, pdu->bytes + walk.pos + 1};
}

// Checks the header, the token and the first item behind it. Later options are checked when the
// walking functions decode them.
int coap_validate_pkt(const coap_pdu* pdu) {
  if (pdu->length < kHeaderLength || pdu->length > pdu->capacity) return COAP_ERR_MALFORMED;
  if ((pdu->bytes[0] >> 6) != 1) return COAP_ERR_MALFORMED;
  uint64_t pos;
  if (!optionsStart(pdu, &pos)) return COAP_ERR_MALFORMED;
  if (pos < pdu->length) {
    if (pdu->bytes[pos] == COAP_PAYLOAD_MARKER) {
      if (pos + 1 == pdu->length) return COAP_ERR_MALFORMED;
    } else if (coap_decode_option(pdu->bytes + pos, pdu->length - pos, nullptr, nullptr, nullptr) != COAP_OK) {
      return COAP_ERR_MALFORMED;
    }
  }
  return COAP_OK;
}

// On entry number holds the preceding option's number, and on success this option's. The three
// result pointers may be null when only the format matters.
int coap_decode_option(const uint8_t* bytes, uint64_t available, uint16_t* number, uint64_t* length,
                       const uint8_t** value) {
  if (available == 0) return COAP_ERR_END;
  if (bytes[0] == COAP_PAYLOAD_MARKER) return COAP_ERR_PAYLOAD_MARKER;
  uint64_t pos = 1;
  uint32_t delta = 0;
  uint32_t valueLength = 0;
  // The delta's extension precedes the length's in the message, and each read advances pos. D1 02
  // 41 gives delta 15, length 1 and a value at offset 2.
  if (!readExtended(uint8_t(bytes[0] >> 4), bytes, available, &pos, &delta)) return COAP_ERR_MALFORMED;
  if (!readExtended(uint8_t(bytes[0] & 0x0F), bytes, available, &pos, &valueLength)) return COAP_ERR_MALFORMED;
  // A value that runs past the message is as malformed as a header that does.
  if (valueLength > available - pos) return COAP_ERR_MALFORMED;
  if (number) *number = uint16_t(*number + delta);  // option numbers wrap at 65536
  if (length) *length = valueLength;
  if (value) *value = bytes + pos;
  return COAP_OK;
}

int coap_compute_option_header_len(uint16_t delta, uint16_t length) {
  return 1 + extensionLength(delta) + extensionLength(length);
}

int coap_build_option_header(uint8_t* area, uint64_t room, uint16_t delta, uint16_t length) {
  const int headerLength = coap_compute_option_header_len(delta, length);
  if (room < uint64_t(headerLength)) return COAP_ERR_CAPACITY;
  auto nibble = [](uint32_t v) -> uint8_t { return v < 13 ? uint8_t(v) : (v < 269 ? 13 : 14); };
  area[0] = uint8_t((nibble(delta) << 4) | nibble(length));
  int pos = 1;
  for (uint32_t v : {uint32_t(delta), uint32_t(length)}) {
    // 300 is stored as 31, the bytes 00 1F under nibble 14, while 20 is stored as the single byte
    // 07 under nibble 13.
    if (v >= 269) {
      area[pos++] = uint8_t((v - 269) >> 8);
      area[pos++] = uint8_t(v - 269);
    } else if (v >= 13) {
      area[pos++] = uint8_t(v - 13);
    }
  }
  return headerLength;
}

int coap_adjust_option_deltas(uint8_t* option, uint64_t* remaining, uint16_t decrease) {
  // Starting from 0 makes the decoder yield the bare delta instead of an absolute option number.
  uint16_t oldDelta = 0;
  uint64_t length = 0;
  const uint8_t* value = nullptr;
  const int rc = coap_decode_option(option, *remaining, &oldDelta, &length, &value);
  if (rc != COAP_OK) return rc;
  if (length > 0xFFFF) return COAP_ERR_MALFORMED;  // option lengths are 16-bit quantities
  const uint64_t oldHeader = uint64_t(value - option);
  const uint16_t newDelta = uint16_t(oldDelta - decrease);
  // The largest header is one byte plus two extensions of two bytes.
  uint8_t header[5];
  const uint64_t newHeader = uint64_t(coap_build_option_header(header, sizeof header, newDelta, uint16_t(length)));
  if (newHeader > oldHeader) return COAP_ERR_MALFORMED;  // a smaller delta never needs more room
  std::memmove(option + newHeader, option + oldHeader, *remaining - oldHeader);
  std::memcpy(option, header, newHeader);
  *remaining -= oldHeader - newHeader;
  return COAP_OK;
}

}  // extern "C"
