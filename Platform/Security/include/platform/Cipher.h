#pragma once
// Block ciphers for the helper functions and device codecs: DES, triple DES (three-key EDE) and AES, in
// ECB or CBC mode, with or without PKCS#7 padding (OpenSSL 3; single DES comes from its legacy provider,
// loaded into a library context of our own so the rest of the process keeps the default set).
#include <optional>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

enum class CipherAlgorithm { DES, TripleDES, AES128, AES256 };
enum class CipherOperation { Encrypt, Decrypt };
enum class CipherMode { ECB, CBC };

struct CipherOptions {
  CipherMode mode = CipherMode::ECB;
  bool pkcs7Padding = true;
  Bytes iv;  // CBC only: one block; empty means all zeros
};

size_t cipherKeyLength(CipherAlgorithm algorithm);  // 8, 24, 16, 32
size_t cipherBlockSize(CipherAlgorithm algorithm);  // 8 or 16

// One-shot encryption or decryption. The key must have exactly cipherKeyLength() bytes. Any failure (wrong
// key or IV length, bad padding on decryption, input not a whole number of blocks without padding) gives
// nullopt, never partial output.
std::optional<Bytes> crypt(CipherAlgorithm algorithm, CipherOperation operation, const Bytes& key, const uint8_t* data,
                           size_t length, const CipherOptions& options = {});
inline std::optional<Bytes> crypt(CipherAlgorithm algorithm, CipherOperation operation, const Bytes& key,
                                  const Bytes& data, const CipherOptions& options = {}) {
  return crypt(algorithm, operation, key, data.data(), data.size(), options);
}

}  // namespace platform

KZ_API_END
