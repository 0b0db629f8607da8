// CoAP messages off the network: validation, token, option walking and payload must stay
// inside the message whatever it claims; editing a received message must too.
#include <cstdint>
#include <cstring>
#include <vector>

#include "KZCoap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so the sanitizer sees any read past the end.
  std::vector<uint8_t> message(data, data + size);
  coap_pdu pdu{message.data(), size, size};
  coap_validate_pkt(&pdu);
  coap_get_token(&pdu);
  coap_payload payload = coap_get_payload(&pdu);
  if (payload.value) {
    volatile uint8_t sink = payload.value[payload.length - 1];
    (void)sink;
  }
  coap_option option = coap_get_option(&pdu, nullptr);
  for (int i = 0; i < 64 && option.number != 0; ++i) {
    if (option.length > 0) {
      volatile uint8_t sink = option.value[option.length - 1];
      (void)sink;
    }
    option = coap_get_option(&pdu, &option);
  }
  coap_get_option_by_num(&pdu, 11, 1);

  // Editing: the same message with room to grow.
  std::vector<uint8_t> room(size + 64);
  if (size > 0) std::memcpy(room.data(), data, size);
  coap_pdu edit{room.data(), size, room.size()};
  const uint8_t value[] = {'S', 'c', 'a', 'n'};
  coap_add_option(&edit, 11, value, sizeof value);
  coap_set_payload(&edit, value, sizeof value);
  coap_set_token(&edit, 0x0102030405060708ull, uint8_t(size % 9));
  coap_validate_pkt(&edit);
  return 0;
}
