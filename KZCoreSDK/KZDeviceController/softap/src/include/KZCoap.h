#pragma once
// A small CoAP (RFC 7252) message codec over a caller-owned buffer: it builds and reads
// messages in place and neither allocates nor sends. Every reader stays inside `length`.
#include <stdint.h>

#include "platform/Export.h"

KZ_API_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

enum {
  COAP_OK = 0,
  COAP_ERR_MALFORMED = 1,       // reserved nibble, header or value past the end, token length above 8
  COAP_ERR_CAPACITY = 7,        // the buffer is too small for the operation
  COAP_ERR_PAYLOAD_MARKER = 8,  // option decoding: the next byte is the payload marker
  COAP_ERR_END = 9,             // option decoding: no bytes left
};

enum { COAP_OPTION_URI_PATH = 11, COAP_PAYLOAD_MARKER = 0xFF };

typedef struct coap_pdu {
  uint8_t* bytes;     // the message, header first
  uint64_t length;    // bytes in use
  uint64_t capacity;  // size of the byte area
} coap_pdu;

typedef struct coap_option {
  uint16_t number;       // absolute option number; 0: no option
  uint64_t length;       // value length
  const uint8_t* value;  // first value byte, inside the message
} coap_option;

typedef struct coap_payload {
  uint64_t length;
  const uint8_t* value;  // NULL when there is no payload
} coap_payload;

int coap_init_pdu(coap_pdu* pdu);
int coap_set_version(coap_pdu* pdu, uint8_t version);
int coap_set_type(coap_pdu* pdu, uint8_t type);
int coap_set_code(coap_pdu* pdu, uint8_t code);
int coap_set_mid(coap_pdu* pdu, uint16_t mid);
// The token is the first n bytes of `token` as it lies in memory.
int coap_set_token(coap_pdu* pdu, uint64_t token, uint8_t n);
int coap_add_option(coap_pdu* pdu, uint16_t number, const uint8_t* value, uint16_t length);
int coap_set_payload(coap_pdu* pdu, const uint8_t* payload, uint64_t length);

uint64_t coap_get_token(const coap_pdu* pdu);
// The option after `previous` (NULL: the first one).
coap_option coap_get_option(const coap_pdu* pdu, const coap_option* previous);
coap_option coap_get_option_by_num(const coap_pdu* pdu, uint16_t number, uint8_t occurrence);
coap_payload coap_get_payload(const coap_pdu* pdu);
int coap_validate_pkt(const coap_pdu* pdu);

// Building blocks.
int coap_decode_option(const uint8_t* bytes, uint64_t available, uint16_t* number, uint64_t* length,
                       const uint8_t** value);
int coap_build_option_header(uint8_t* area, uint64_t room, uint16_t delta, uint16_t length);
int coap_compute_option_header_len(uint16_t delta, uint16_t length);
// Re-encodes the option at `option` with its delta lowered by `decrease`, moving the
// `*remaining` bytes that start there down by what the shorter header saves.
int coap_adjust_option_deltas(uint8_t* option, uint64_t* remaining, uint16_t decrease);

#ifdef __cplusplus
}
#endif

KZ_API_END
