/*
 * Builds the JSON messages the phone sends during the soft-AP exchange and checks what the device
 * answers. The public key goes out as plain JSON; the settings and the end message pass through
 * encryptToBase64, and readDeviceAnswer reverses that path: Base64, AES-CBC, padding, then JSON.
 * Each encryption and decryption passes the key and the shared initialisation vector explicitly,
 * so no message chains on from an earlier one. A refused answer comes back as false or an empty
 * optional, which lets the caller keep listening.
 */
#include "KZSoftApMessages.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <vector>

#include "KZAes128.h"
#include "KZBase64Codec.h"
#include "platform/Bytes.h"
#include "platform/JsonLimits.h"

namespace KZSoftApMessages {
namespace {

// Frees only the printed text; the caller still owns the object and must delete it. A null object
// or a failed print gives an empty string, which settingsMessage treats as failure.
std::string printAndFree(cJSON* object) {
  std::string text;
  if (char* printed = object ? cJSON_PrintUnformatted(object) : nullptr) {
    text = printed;
    platform::secureWipe(printed, std::strlen(printed));
    cJSON_free(printed);
  }
  return text;
}

// cJSON frees without clearing; clear the strings that may hold secrets first.
void wipeAndDelete(cJSON* object) {
  if (!object) return;
  // Visits direct children only, which covers the flat object settingsMessage builds; strings
  // inside nested objects would not be cleared.
  for (cJSON* item = object->child; item; item = item->next) {
    if (cJSON_IsString(item) && item->valuestring)
      platform::secureWipe(item->valuestring, std::strlen(item->valuestring));
  }
  cJSON_Delete(object);
}

std::string encryptToBase64(const std::string& plain, const uint8_t key[16]) {
  std::vector<uint8_t> cipher(plain.size() + 16);
  const uint32_t n = AES128_CBC_encrypt_buffer(cipher.data(), reinterpret_cast<const uint8_t*>(plain.data()),
                                               uint32_t(plain.size()), key, kInitialisationVector);
  // Base64 rounds up to whole groups: 20 bytes of text become 32 of ciphertext, then 4 * (34 / 3)
  // = 44 characters.
  std::string text(4 * ((n + 2) / 3), '\0');
  text.resize(base64_encode(cipher.data(), n, text.data()));
  return text;
}

}  // namespace

std::string publicKeyMessage(const uint8_t publicKey[64]) {
  // 64 bytes encode to 88 characters. The encoder writes no terminator, so the zeroed spare bytes
  // end the string for cJSON.
  char encoded[90] = {};
  base64_encode(publicKey, 64, encoded);
  cJSON* object = cJSON_CreateObject();
  cJSON_AddStringToObject(object, "type", "ch_pubk");
  cJSON_AddStringToObject(object, "pubkey", encoded);
  std::string text = printAndFree(object);
  cJSON_Delete(object);
  return text;
}

std::optional<std::string> settingsMessage(const Settings& s, const uint8_t key[16]) {
  cJSON* object = cJSON_CreateObject();
  cJSON_AddStringToObject(object, "type", "ch_data");
  cJSON_AddStringToObject(object, "ssid", s.ssid);
  cJSON_AddStringToObject(object, "password", s.password);
  cJSON_AddStringToObject(object, "clientId", s.clientId);
  cJSON_AddStringToObject(object, "checkCode", s.checkCode);
  cJSON_AddStringToObject(object, "domain", s.domain);
  cJSON_AddStringToObject(object, "crt", s.crt);
  std::string plain = printAndFree(object);
  wipeAndDelete(object);
  std::optional<std::string> text;
  // PKCS#7 adds 1 to 16 bytes: 2047 bytes of JSON become 2048 and pass, while 2048 would become
  // 2064 and are refused.
  if (!plain.empty() && plain.size() + 16 - plain.size() % 16 <= kMaxCiphertext) text = encryptToBase64(plain, key);
  platform::secureWipe(plain.data(), plain.size());
  return text;
}

std::string endMessage(const uint8_t key[16]) {
  cJSON* object = cJSON_CreateObject();
  cJSON_AddStringToObject(object, "type", "end");
  std::string text = encryptToBase64(printAndFree(object), key);
  cJSON_Delete(object);
  return text;
}

namespace {

// cJSON's own nesting bound (1000) is far above anything a device sends; answers nested deeper
// than the kit accepts anywhere are refused like text that is no JSON.
cJSON* parseAnswer(const char* text, size_t length) {
  if (!platform::jsonNestingWithin(std::string_view(text, length))) return nullptr;
  return cJSON_ParseWithLength(text, length);
}

}  // namespace

bool readPublicKeyAnswer(const char* text, size_t length, uint8_t devicePublicKey[64]) {
  cJSON* root = parseAnswer(text, length);
  bool ok = false;
  if (cJSON_IsObject(root)) {
    const cJSON* type = cJSON_GetObjectItem(root, "type");  // member names ignore case
    const cJSON* key = cJSON_GetObjectItem(root, "pubkey");
    if (cJSON_IsString(type) && std::strcmp(type->valuestring, "ch_pubk") == 0 && cJSON_IsString(key)) {
      const size_t keyLength = std::strlen(key->valuestring);
      // Sized from the received text, so a key of the wrong length is decoded here and the
      // caller's 64-byte buffer is written only when the count is right.
      std::vector<uint8_t> decoded(3 * ((keyLength + 3) / 4) + 3);
      const uint32_t n = base64_decode(key->valuestring, uint32_t(keyLength), decoded.data());
      if (n == 64) {
        std::memcpy(devicePublicKey, decoded.data(), 64);
        ok = true;
      }
    }
  }
  cJSON_Delete(root);
  return ok;
}

std::optional<DeviceAnswer> readDeviceAnswer(const char* text, size_t length, const uint8_t key[16]) {
  std::vector<uint8_t> cipher(3 * ((length + 3) / 4) + 3);
  const uint32_t cipherLength = base64_decode(text, uint32_t(length), cipher.data());
  // A length of 0 is also how base64_decode reports bad characters.
  if (cipherLength == 0 || cipherLength % 16 != 0) return std::nullopt;
  std::vector<uint8_t> plain(cipherLength + 1, 0);
  AES128_CBC_decrypt_buffer(plain.data(), cipher.data(), cipherLength, key, kInitialisationVector);
  // The last byte gives the padding length: 48 decrypted bytes ending in 5 leave 43 bytes of JSON.
  const uint8_t pad = plain[cipherLength - 1];
  if (pad == 0 || pad > 16) return std::nullopt;
  const size_t plainLength = cipherLength - pad;
  std::optional<DeviceAnswer> answer;
  cJSON* root = parseAnswer(reinterpret_cast<const char*>(plain.data()), plainLength);
  if (cJSON_IsObject(root)) {
    const cJSON* mac = cJSON_GetObjectItem(root, "mac");
    const cJSON* productId = cJSON_GetObjectItem(root, "product_id");
    if (cJSON_IsString(mac) && cJSON_IsString(productId)) {
      // The strings are copied here because deleting root frees the originals.
      answer = DeviceAnswer{mac->valuestring, productId->valuestring,
                            std::string(reinterpret_cast<const char*>(plain.data()), plainLength)};
    }
  }
  cJSON_Delete(root);
  return answer;
}

}  // namespace KZSoftApMessages
