/*
 * Encrypts or decrypts one whole buffer with DES, Triple DES or AES in ECB or CBC mode through
 * OpenSSL's EVP interface. crypt() checks key, IV and length, takes the cipher from a process-wide
 * cache filled from a private library context, and runs it in an EVP context made for that call. A
 * failure at any step gives nullopt.
 */
#include "platform/Cipher.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {

// DES lives in OpenSSL's legacy provider. We load it (with the default provider, for everything else) into
// a private library context, so loading it never changes what the host's own OpenSSL code may use.
OSSL_LIB_CTX* cipherContext() {
  // Initialised once even when threads race, and never freed, because the cached ciphers depend on
  // it. If creation fails, the null makes fetches use OpenSSL's default context.
  static OSSL_LIB_CTX* context = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (ctx) {
      OSSL_PROVIDER_load(ctx, "legacy");
      OSSL_PROVIDER_load(ctx, "default");
    }
    return ctx;
  }();
  return context;
}

const char* cipherName(CipherAlgorithm algorithm, CipherMode mode) {
  const bool ecb = mode == CipherMode::ECB;
  switch (algorithm) {
    case CipherAlgorithm::DES: return ecb ? "DES-ECB" : "DES-CBC";
    case CipherAlgorithm::TripleDES: return ecb ? "DES-EDE3-ECB" : "DES-EDE3-CBC";
    case CipherAlgorithm::AES128: return ecb ? "AES-128-ECB" : "AES-128-CBC";
    case CipherAlgorithm::AES256: return ecb ? "AES-256-ECB" : "AES-256-CBC";
  }
  return "";
}

// Fetching is costly; each cipher is fetched once and kept for the process (fetched ciphers may be
// shared between threads).
const EVP_CIPHER* fetchedCipher(CipherAlgorithm algorithm, CipherMode mode) {
  static std::mutex mutex;
  static EVP_CIPHER* cache[4][2] = {};
  const size_t a = static_cast<size_t>(algorithm), m = static_cast<size_t>(mode);
  // The enum values index the cache, so a new algorithm or mode also needs a larger array; until
  // then it gets nullptr and crypt() fails.
  if (a >= 4 || m >= 2) return nullptr;
  std::lock_guard lock(mutex);
  // A failed fetch leaves the slot null, so the next call tries again.
  if (!cache[a][m]) cache[a][m] = EVP_CIPHER_fetch(cipherContext(), cipherName(algorithm, mode), nullptr);
  return cache[a][m];
}
struct ContextDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

size_t cipherKeyLength(CipherAlgorithm algorithm) {
  switch (algorithm) {
    case CipherAlgorithm::DES: return 8;
    case CipherAlgorithm::TripleDES: return 24;
    case CipherAlgorithm::AES128: return 16;
    case CipherAlgorithm::AES256: return 32;
  }
  return 0;
}

size_t cipherBlockSize(CipherAlgorithm algorithm) {
  return algorithm == CipherAlgorithm::DES || algorithm == CipherAlgorithm::TripleDES ? 8 : 16;
}

std::optional<Bytes> crypt(CipherAlgorithm algorithm, CipherOperation operation, const Bytes& key, const uint8_t* data,
                           size_t length, const CipherOptions& options) {
  // EVP is not told the key's length and reads as many bytes as the cipher takes, so a short key
  // would be read past its end.
  if (key.size() != cipherKeyLength(algorithm)) return std::nullopt;
  const size_t block = cipherBlockSize(algorithm);
  // In CBC an empty options.iv means this zero block; in ECB options.iv is ignored, whatever its
  // size.
  Bytes iv(block, 0);
  if (options.mode == CipherMode::CBC && !options.iv.empty()) {
    if (options.iv.size() != block) return std::nullopt;
    iv = options.iv;
  }
  // EVP takes int lengths; this bound keeps both the input and the output buffer within that
  // range.
  if (length > static_cast<size_t>(INT32_MAX) - 2 * block) return std::nullopt;

  const EVP_CIPHER* cipher = fetchedCipher(algorithm, options.mode);
  std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx) return std::nullopt;
  const int enc = operation == CipherOperation::Encrypt ? 1 : 0;
  if (EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), iv.data(), enc, nullptr) != 1) return std::nullopt;
  // Without padding the length must be a multiple of the block size, or the final step fails. With
  // it, 16 bytes of AES input encrypt to 32.
  EVP_CIPHER_CTX_set_padding(ctx.get(), options.pkcs7Padding ? 1 : 0);

  static const uint8_t empty = 0;
  // Padding adds at most one block: 20 bytes under AES get a 52-byte buffer, fill 32 and are
  // trimmed to that below.
  Bytes out(length + 2 * block);
  int produced = 0, last = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &produced, data ? data : &empty, static_cast<int>(length)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &last) != 1) {
    // When decryption fails at the final step, the buffer may already hold plaintext.
    secureWipe(out);
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(produced) + static_cast<size_t>(last));
  return out;
}

}  // namespace platform
