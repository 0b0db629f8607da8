#pragma once
// DES and triple DES in ECB mode with PKCS#7 padding, carried as Base64 text. Failures (a key too short, a
// cipher text that does not decrypt) are reported: none from the DES operations, "" from doCipher:key:action:.
// Keys longer than 8 (24) bytes are cut; their extra bytes are ignored.
#include <optional>
#include <string>

#include "platform/Bytes.h"

class DES {
 public:
  // Options bits as the callers pass them: 1 PKCS#7 padding, 2 ECB (else CBC with a zero IV). All pass 3.
  static constexpr int kOptionPKCS7Padding = 1;
  static constexpr int kOptionECBMode = 2;
  // operation: 0 encrypt, 1 decrypt. The first 8 bytes of key are the key.
  static std::optional<platform::Bytes> doCipher(const platform::Bytes& data, const platform::Bytes& key, int operation,
                                                 int options);

  // Encryption: the result is the Base64 text of the cipher text, as bytes.
  static std::optional<platform::Bytes> doEncryptWithData(const platform::Bytes& data, const platform::Bytes& key);
  static std::optional<platform::Bytes> doEncryptWithString(const std::string& text, const std::string& key);
  static std::optional<platform::Bytes> doEncryptWithStringAndData(const std::string& text, const platform::Bytes& key);

  // Decryption of Base64 text (as bytes or as text); none when it is not Base64 or does not decrypt.
  static std::optional<platform::Bytes> doDecryptWithData(const platform::Bytes& base64, const platform::Bytes& key);
  static std::optional<platform::Bytes> doDecryptWithString(const std::string& base64, const std::string& key);
  static std::optional<platform::Bytes> doDecryptWithStringAndData(const std::string& base64,
                                                                   const platform::Bytes& key);
  static std::optional<platform::Bytes> doDecryptWithData(const platform::Bytes& base64, const std::string& keyStr);

  // Triple DES. action 1 decrypts Base64 text into UTF-8 text; any other action encrypts the text into
  // Base64. The first 24 bytes of the key text are the key. "" on any failure.
  static std::string doCipher(const std::string& text, const std::string& key, int action);
};
