#pragma once
// The RSA key helper of PEM key texts: a key text may carry its "-----BEGIN ...-----" lines or be bare
// Base64 (line breaks and spaces ignored); public keys as SubjectPublicKeyInfo or PKCS#1, private keys as
// PKCS#8 or PKCS#1. Data longer than one block is handled in blocks (blockSize - 11 bytes of plain text,
// blockSize bytes of cipher text) whose results are concatenated. PKCS#1 v1.5 padding; "public decryption"
// recovers what the private key encrypted (type 1 padding). Every failure gives nullopt.
#include <optional>
#include <string>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform::RsaPem {

std::optional<std::string> encryptString(const std::string& text, const std::string& publicKeyText);
std::optional<Bytes> encryptData(const Bytes& data, const std::string& publicKeyText);
std::optional<std::string> encryptStringWithPrivateKey(const std::string& text, const std::string& privateKeyText);
std::optional<Bytes> encryptDataWithPrivateKey(const Bytes& data, const std::string& privateKeyText);

// The string forms take Base64 text and give UTF-8 text (nullopt when the result is not UTF-8).
std::optional<std::string> decryptStringWithPublicKey(const std::string& base64, const std::string& publicKeyText);
std::optional<Bytes> decryptDataWithPublicKey(const Bytes& data, const std::string& publicKeyText);
std::optional<std::string> decryptStringWithPrivateKey(const std::string& base64, const std::string& privateKeyText);
std::optional<Bytes> decryptDataWithPrivateKey(const Bytes& data, const std::string& privateKeyText);

}  // namespace platform::RsaPem

KZ_API_END
