#pragma once
// The messages of the soft-AP exchange: building what the phone sends and judging what a
// device answers. Pure functions over bounded buffers, so they can be tested and fuzzed alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace KZSoftApMessages {

// Shared with the device firmware: every message is encrypted from this block on.
inline constexpr uint8_t kInitialisationVector[17] = "rtzqxwsvuyrqtzwx";
inline constexpr size_t kMaxCiphertext = 2048;

struct Settings {
  const char* ssid;
  const char* password;
  const char* clientId;
  const char* checkCode;
  const char* domain;
  const char* crt;
};

// {"type":"ch_pubk","pubkey":<Base64 of the 64-byte key>}, unformatted.
std::string publicKeyMessage(const uint8_t publicKey[64]);
// The Base64 text of the encrypted settings; none when the ciphertext would exceed 2048 bytes.
// The plaintext (it holds the password and check code) is wiped before this returns.
std::optional<std::string> settingsMessage(const Settings& settings, const uint8_t key[16]);
// The Base64 text of the encrypted {"type":"end"}.
std::string endMessage(const uint8_t key[16]);

// A step-0 answer: a JSON object whose "type" is exactly "ch_pubk" and whose "pubkey" (member
// names in any case) decodes to 64 bytes.
bool readPublicKeyAnswer(const char* text, size_t length, uint8_t devicePublicKey[64]);

struct DeviceAnswer {
  std::string mac;
  std::string productId;
  std::string json;  // the decrypted answer, for the diagnostic line
};
// A step-1 answer: Base64 of the encrypted JSON object with string "mac" and "product_id".
std::optional<DeviceAnswer> readDeviceAnswer(const char* text, size_t length, const uint8_t key[16]);

}  // namespace KZSoftApMessages
