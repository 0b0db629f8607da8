/*
 * Encrypts and decrypts data of any length with RSA keys given as PEM text, by cutting it into
 * blocks and joining the results. The data functions parse the key and choose the RsaKey
 * operation, and inBlocks() does the loop. The string functions wrap them, with Base64 on the
 * encrypted side and UTF-8 on the plain side. A bad key, bad input or one failing block gives
 * nullopt for the whole call.
 */
#include "platform/RsaPem.h"

#include <functional>

#include "platform/Base64.h"
#include "platform/Rsa.h"
#include "platform/Utf8.h"

namespace platform::RsaPem {

namespace {

using BlockOp = std::function<std::optional<Bytes>(const RsaKey&, const Bytes&)>;

// PKCS#1 v1.5 padding takes at least 11 bytes of each block. With a 1024-bit key, 300 bytes are
// cut into 117, 117 and 66, and each piece becomes 128 bytes, 384 in all. Decrypting walks the
// same data in steps of 128.
std::optional<Bytes> inBlocks(const RsaKeyRef& key, const Bytes& input, bool encrypting, const BlockOp& op) {
  if (!key) return std::nullopt;
  const size_t block = encrypting ? key->blockSize() - 11 : key->blockSize();
  // Encrypted data is a whole number of blocks and has at least one, since even an empty input
  // encrypts to a block.
  if (!encrypting && (input.empty() || input.size() % block)) return std::nullopt;
  Bytes out;
  // The second condition lets an empty input through once when encrypting, so it yields one block
  // that decrypts back to nothing.
  for (size_t at = 0; at < input.size() || (encrypting && at == 0); at += block) {
    size_t n = std::min(block, input.size() - at);
    Bytes piece(input.begin() + static_cast<std::ptrdiff_t>(at), input.begin() + static_cast<std::ptrdiff_t>(at + n));
    auto result = op(*key, piece);
    secureWipe(piece);
    if (!result) {
      // Blocks finished before the failure are wiped, so no partial result gets out.
      secureWipe(out);
      return std::nullopt;
    }
    out.insert(out.end(), result->begin(), result->end());
    if (input.empty()) break;
  }
  return out;
}

// Decrypted bytes need not be text, so anything that is not valid UTF-8 becomes nullopt rather
// than a broken string.
std::optional<std::string> asText(std::optional<Bytes> bytes) {
  if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
  return textOf(*bytes);
}

// Skips characters outside the alphabet, so Base64 wrapped over several lines is accepted, unlike
// with the strict default used for keys.
std::optional<Bytes> fromBase64(const std::string& text) {
  return base64Decode(text, {Base64Alphabet::Standard, true});
}

}  // namespace

std::optional<Bytes> encryptData(const Bytes& data, const std::string& publicKeyText) {
  return inBlocks(RsaKey::fromPemText(publicKeyText, false), data, true,
                  [](const RsaKey& k, const Bytes& b) { return k.encrypt(b); });
}

std::optional<std::string> encryptString(const std::string& text, const std::string& publicKeyText) {
  auto data = encryptData(bytesOf(text), publicKeyText);
  if (!data) return std::nullopt;
  return base64Encode(*data);
}

std::optional<Bytes> encryptDataWithPrivateKey(const Bytes& data, const std::string& privateKeyText) {
  return inBlocks(RsaKey::fromPemText(privateKeyText, true), data, true,
                  [](const RsaKey& k, const Bytes& b) { return k.privateEncrypt(b); });
}

std::optional<std::string> encryptStringWithPrivateKey(const std::string& text, const std::string& privateKeyText) {
  auto data = encryptDataWithPrivateKey(bytesOf(text), privateKeyText);
  if (!data) return std::nullopt;
  return base64Encode(*data);
}

std::optional<Bytes> decryptDataWithPublicKey(const Bytes& data, const std::string& publicKeyText) {
  return inBlocks(RsaKey::fromPemText(publicKeyText, false), data, false,
                  [](const RsaKey& k, const Bytes& b) { return k.publicDecrypt(b); });
}

std::optional<std::string> decryptStringWithPublicKey(const std::string& base64, const std::string& publicKeyText) {
  auto data = fromBase64(base64);
  if (!data) return std::nullopt;
  return asText(decryptDataWithPublicKey(*data, publicKeyText));
}

std::optional<Bytes> decryptDataWithPrivateKey(const Bytes& data, const std::string& privateKeyText) {
  return inBlocks(RsaKey::fromPemText(privateKeyText, true), data, false,
                  [](const RsaKey& k, const Bytes& b) { return k.decrypt(b); });
}

std::optional<std::string> decryptStringWithPrivateKey(const std::string& base64, const std::string& privateKeyText) {
  auto data = fromBase64(base64);
  if (!data) return std::nullopt;
  return asText(decryptDataWithPrivateKey(*data, privateKeyText));
}

}  // namespace platform::RsaPem
