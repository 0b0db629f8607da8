/*
 * Encrypts and decrypts bytes and texts with DES or triple DES, with Base64 as the outer form. The
 * single DES helpers turn their arguments into bytes and end in doEncryptWithData or
 * doDecryptWithData, which put Base64 around the four-argument doCipher or take it off. The
 * three-argument doCipher is a separate triple DES path that handles Base64 and UTF-8 itself. Both
 * ciphers work on a cut copy of the key and wipe that copy after use.
 */
#include "DES.h"

#include "KZUTF8.h"
#include "platform/Base64.h"
#include "platform/Cipher.h"

using platform::Bytes;

namespace {

std::optional<Bytes> cutKey(const Bytes& key, size_t length) {
  if (key.size() < length) return std::nullopt;  // never read past a short key
  return Bytes(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace

std::optional<Bytes> DES::doCipher(const Bytes& data, const Bytes& key, int operation, int options) {
  auto desKey = cutKey(key, 8);
  if (!desKey) return std::nullopt;
  platform::CipherOptions cipherOptions;
  // The two bits are tested separately: 3 gives ECB with padding, 1 gives CBC with padding.
  cipherOptions.mode = (options & kOptionECBMode) ? platform::CipherMode::ECB : platform::CipherMode::CBC;
  cipherOptions.pkcs7Padding = (options & kOptionPKCS7Padding) != 0;
  auto result =
      platform::crypt(platform::CipherAlgorithm::DES,
                      operation == 0 ? platform::CipherOperation::Encrypt : platform::CipherOperation::Decrypt, *desKey,
                      data, cipherOptions);
  // Wiped before the result is looked at, so a failed operation clears the key copy too.
  platform::secureWipe(*desKey);
  return result;
}

// Padding always adds at least one byte: a 5-byte text becomes 8 cipher bytes and 12 Base64
// characters, an 8-byte text 16 bytes and 24 characters.
std::optional<Bytes> DES::doEncryptWithData(const Bytes& data, const Bytes& key) {
  auto cipher = doCipher(data, key, 0, kOptionPKCS7Padding | kOptionECBMode);
  if (!cipher) return std::nullopt;
  return platform::bytesOf(platform::base64Encode(*cipher));
}

std::optional<Bytes> DES::doEncryptWithString(const std::string& text, const std::string& key) {
  return doEncryptWithData(platform::bytesOf(text), platform::bytesOf(key));
}

std::optional<Bytes> DES::doEncryptWithStringAndData(const std::string& text, const Bytes& key) {
  return doEncryptWithData(platform::bytesOf(text), key);
}

std::optional<Bytes> DES::doDecryptWithData(const Bytes& base64, const Bytes& key) {
  auto cipher = platform::base64Decode(platform::textOf(base64));
  if (!cipher) return std::nullopt;
  return doCipher(*cipher, key, 1, kOptionPKCS7Padding | kOptionECBMode);
}

std::optional<Bytes> DES::doDecryptWithString(const std::string& base64, const std::string& key) {
  return doDecryptWithData(platform::bytesOf(base64), platform::bytesOf(key));
}

std::optional<Bytes> DES::doDecryptWithStringAndData(const std::string& base64, const Bytes& key) {
  return doDecryptWithData(platform::bytesOf(base64), key);
}

std::optional<Bytes> DES::doDecryptWithData(const Bytes& base64, const std::string& keyStr) {
  return doDecryptWithData(base64, platform::bytesOf(keyStr));
}

std::string DES::doCipher(const std::string& text, const std::string& key, int action) {
  // Only 1 decrypts here, so 2 would encrypt; in the four-argument doCipher only 0 encrypts, and 2
  // would decrypt.
  const bool decrypt = action == 1;
  std::optional<Bytes> input = decrypt ? platform::base64Decode(text) : std::optional<Bytes>(platform::bytesOf(text));
  auto tripleKey = cutKey(platform::bytesOf(key), 24);
  if (!input || !tripleKey) return "";
  auto output = platform::crypt(platform::CipherAlgorithm::TripleDES,
                                decrypt ? platform::CipherOperation::Decrypt : platform::CipherOperation::Encrypt,
                                *tripleKey, *input);
  platform::secureWipe(*tripleKey);
  if (!output) return "";
  if (!decrypt) return platform::base64Encode(*output);
  std::string plain = platform::textOf(*output);
  platform::secureWipe(*output);
  // Bytes that decrypt but are not UTF-8 count as a failure. An encrypted empty text also comes
  // back as "", so callers cannot tell the two apart.
  return kzutf8::isValid(plain) ? plain : "";
}
