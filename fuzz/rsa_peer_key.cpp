// A peer's public-key text and PEM key texts come from outside: parsing must fail cleanly on anything.
#include <cstdint>
#include <string>

#include "RSA.h"
#include "platform/Rsa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Bytes der(data, data + size);
  if (auto key = RSA::sharedRSA().stripPublicKeyHeader(der)) (void)platform::RsaKey::fromPkcs1PublicDer(*key);
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)RSA::sharedRSA().parsePublicKey(text);
  (void)platform::RsaKey::fromPemText(text, false);
  return 0;
}
