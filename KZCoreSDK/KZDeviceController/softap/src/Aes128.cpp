// The AES block comes from OpenSSL; chaining, padding and lengths follow the device firmware's
// library, whose peers expect exactly this framing.
#include "KZAes128.h"

#include <openssl/evp.h>

#include <cstring>
#include <mutex>

#include "platform/Bytes.h"

namespace {

// The firmware library keeps its key and chaining block between calls; so do we, behind a lock.
struct AesModule {
  std::mutex mutex;
  uint8_t key[16] = {};
  uint8_t iv[16] = {};

  // One raw block through OpenSSL (ECB, no padding) with the module key.
  void block(const uint8_t in[16], uint8_t out[16], bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int produced = 0;
    if (ctx && EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_CipherUpdate(ctx, out, &produced, in, 16) == 1 &&
        produced == 16) {
      EVP_CIPHER_CTX_free(ctx);
      return;
    }
    // OpenSSL cannot fail on a valid key and one block short of memory exhaustion; never hand
    // back plaintext as if it were ciphertext.
    EVP_CIPHER_CTX_free(ctx);
    std::memset(out, 0, 16);
  }

  void takeKey(const uint8_t* k) {
    if (k) std::memcpy(key, k, 16);
  }
};

AesModule& aes() {
  static AesModule module;
  return module;
}

}  // namespace

extern "C" void AES128_ECB_encrypt(const uint8_t* input, const uint8_t* key, uint8_t* output) {
  AesModule& m = aes();
  std::lock_guard lock(m.mutex);
  m.takeKey(key);
  uint8_t in[16];
  std::memcpy(in, input, 16);
  m.block(in, output, true);
}

extern "C" void AES128_ECB_decrypt(const uint8_t* input, const uint8_t* key, uint8_t* output) {
  AesModule& m = aes();
  std::lock_guard lock(m.mutex);
  m.takeKey(key);
  uint8_t in[16];
  std::memcpy(in, input, 16);
  m.block(in, output, false);
}

extern "C" uint32_t AES128_CBC_encrypt_buffer(uint8_t* output, const uint8_t* input, uint32_t length,
                                              const uint8_t* key, const uint8_t* iv) {
  AesModule& m = aes();
  std::lock_guard lock(m.mutex);
  m.takeKey(key);
  if (iv) std::memcpy(m.iv, iv, 16);
  const uint32_t rest = length % 16;
  const uint32_t blocks = length / 16 + 1;
  for (uint32_t b = 0; b < blocks; ++b) {
    uint8_t plain[16];
    if (b + 1 < blocks) {
      std::memcpy(plain, input + b * 16, 16);
    } else {
      // PKCS#7: the r remaining bytes, then 16 - r bytes of value 16 - r.
      if (rest > 0) std::memcpy(plain, input + b * 16, rest);
      std::memset(plain + rest, int(16 - rest), 16 - rest);
    }
    for (int i = 0; i < 16; ++i) plain[i] ^= m.iv[i];
    m.block(plain, output + b * 16, true);
    std::memcpy(m.iv, output + b * 16, 16);
    platform::secureWipe(plain, sizeof plain);
  }
  return length + 16 - rest;
}

extern "C" uint32_t AES128_CBC_decrypt_buffer(uint8_t* output, const uint8_t* input, uint32_t length,
                                              const uint8_t* key, const uint8_t* iv) {
  AesModule& m = aes();
  std::lock_guard lock(m.mutex);
  m.takeKey(key);
  if (iv) std::memcpy(m.iv, iv, 16);
  if (length == 0 || length % 16 != 0) return 0;
  for (uint32_t off = 0; off < length; off += 16) {
    uint8_t cipher[16];
    std::memcpy(cipher, input + off, 16);  // kept apart so output may overlap input
    m.block(cipher, output + off, false);
    for (int i = 0; i < 16; ++i) output[off + i] ^= m.iv[i];
    std::memcpy(m.iv, cipher, 16);
  }
  const uint32_t pad = output[length - 1];
  // A padding count beyond the data would wrap the unsigned result into a huge length.
  return pad > length ? 0 : length - pad;
}

// Forgets the module key and chaining block once an exchange is over (see KZSoftApState.h).
void kzAes128WipeModuleState() {
  AesModule& m = aes();
  std::lock_guard lock(m.mutex);
  platform::secureWipe(m.key, sizeof m.key);
  platform::secureWipe(m.iv, sizeof m.iv);
}
