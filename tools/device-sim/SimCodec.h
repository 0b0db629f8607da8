#pragma once
// The simulated device's own codec: secp256k1 ECDH, AES-128-CBC and Base64 straight from
// OpenSSL, and a minimal CoAP reader and writer. Deliberately shares no code with the kit,
// so that a fault on one side is not mirrored on the other.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct cJSON;

namespace kzsim {

using Bytes = std::vector<uint8_t>;

struct EcKeyPair {
  std::array<uint8_t, 64> publicKey{};  // X||Y big-endian
  Bytes privateKey;                     // 32 bytes
};

std::optional<EcKeyPair> makeKeyPair();
std::optional<std::array<uint8_t, 32>> ecdh(const EcKeyPair& own, const uint8_t peer[64]);

Bytes aesCbcEncrypt(const uint8_t key[16], const uint8_t iv[16], const Bytes& plain);
// No padding added: the plaintext must be a whole number of blocks (for malformed answers).
Bytes aesCbcEncryptBlocks(const uint8_t key[16], const uint8_t iv[16], const Bytes& plain);
std::optional<Bytes> aesCbcDecrypt(const uint8_t key[16], const uint8_t iv[16], const Bytes& cipher);

std::string base64Encode(const Bytes& data);
std::optional<Bytes> base64Decode(const std::string& text);

struct CoapMessage {
  uint8_t type = 0;
  uint8_t code = 0;
  uint16_t messageId = 0;
  Bytes token;
  std::vector<std::pair<uint16_t, Bytes>> options;
  Bytes payload;
};

// cJSON's parse of what the app sends, refusing text nested deeper than any real message.
cJSON* parseJson(const std::string& text);

std::optional<CoapMessage> parseCoap(const uint8_t* data, size_t length);
Bytes encodeCoap(const CoapMessage& message);

}  // namespace kzsim
