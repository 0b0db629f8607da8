/*
 * Wraps OpenSSL key objects in RsaKey, reading and writing them as DER or PEM and running RSA with
 * PKCS#1 v1.5 padding. The readers and generate() pass a raw key through wrap(), which takes
 * ownership and lets only RSA through, so a null from any step simply becomes a null result. The
 * four cipher operations share run(), which handles a single block; splitting longer data is left
 * to the caller.
 */
#include "platform/Rsa.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>

#include "platform/Base64.h"

namespace platform {

namespace {

EVP_PKEY* pkey(void* p) { return static_cast<EVP_PKEY*>(p); }

struct CtxDeleter {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxDeleter>;

// Decodes DER of the given structure ("type-specific" is PKCS#1, "SubjectPublicKeyInfo", "PrivateKeyInfo").
EVP_PKEY* decodeDer(const Bytes& der, const char* structure, int selection) {
  // An empty vector may have a null data pointer, so it is refused before the decoder sees it.
  if (der.empty()) return nullptr;
  EVP_PKEY* key = nullptr;
  OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(&key, "DER", structure, "RSA", selection, nullptr, nullptr);
  if (!dctx) return nullptr;
  const unsigned char* data = der.data();
  size_t length = der.size();
  // The decoder moves data forward and lowers length by what it consumed. A 140-byte key followed
  // by 2 more bytes leaves length at 2 and is refused, so only input that is exactly one key
  // passes.
  if (OSSL_DECODER_from_data(dctx, &data, &length) != 1 || length != 0) {
    EVP_PKEY_free(key);
    key = nullptr;
  }
  OSSL_DECODER_CTX_free(dctx);
  return key;
}

Bytes encodeDer(EVP_PKEY* key, const char* structure, int selection) {
  OSSL_ENCODER_CTX* ectx = OSSL_ENCODER_CTX_new_for_pkey(key, selection, "DER", structure, nullptr);
  if (!ectx) return {};
  // A null pointer asks the encoder to allocate the buffer itself. It may hold a private key, so
  // it is cleared when freed.
  unsigned char* data = nullptr;
  size_t length = 0;
  Bytes out;
  if (OSSL_ENCODER_to_data(ectx, &data, &length) == 1 && data) {
    out.assign(data, data + length);
    OPENSSL_clear_free(data, length);
  }
  OSSL_ENCODER_CTX_free(ectx);
  return out;
}

// Takes over the key in every case: it is either owned by the result or freed here, and the caller
// must not free it again.
std::shared_ptr<RsaKey> wrap(EVP_PKEY* key) {
  if (!key) return nullptr;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return RsaKey::adoptNative(key);
}

// No digest is set for Sign and VerifyRecover, so they work on the bare input with PKCS#1 type 1
// padding and add no hash identifier around it.
enum class Op { Encrypt, Decrypt, Sign, VerifyRecover };

std::optional<Bytes> run(EVP_PKEY* key, Op op, const Bytes& input) {
  Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx) return std::nullopt;
  int ok = 0;
  switch (op) {
    case Op::Encrypt: ok = EVP_PKEY_encrypt_init(ctx.get()); break;
    case Op::Decrypt: ok = EVP_PKEY_decrypt_init(ctx.get()); break;
    case Op::Sign: ok = EVP_PKEY_sign_init(ctx.get()); break;
    case Op::VerifyRecover: ok = EVP_PKEY_verify_recover_init(ctx.get()); break;
  }
  if (ok != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) return std::nullopt;
  if (op == Op::Decrypt) {
    // Implicit rejection would hand back random bytes for a bad padding; we want to report the failure.
    EVP_PKEY_CTX_ctrl_str(ctx.get(), "rsa_pkcs1_implicit_rejection", "0");
  }
  // An empty input may have a null data pointer; this byte gives OpenSSL a valid address to go
  // with the length 0.
  static const uint8_t empty = 0;
  const uint8_t* in = input.empty() ? &empty : input.data();
  // The modulus size is the largest possible output. With a 2048-bit key the buffer has 256 bytes;
  // decrypting a 5-byte message sets length to 5, and the resize below cuts the rest.
  size_t length = static_cast<size_t>(EVP_PKEY_get_size(key));
  Bytes out(length);
  switch (op) {
    case Op::Encrypt: ok = EVP_PKEY_encrypt(ctx.get(), out.data(), &length, in, input.size()); break;
    case Op::Decrypt: ok = EVP_PKEY_decrypt(ctx.get(), out.data(), &length, in, input.size()); break;
    case Op::Sign: ok = EVP_PKEY_sign(ctx.get(), out.data(), &length, in, input.size()); break;
    case Op::VerifyRecover: ok = EVP_PKEY_verify_recover(ctx.get(), out.data(), &length, in, input.size()); break;
  }
  if (ok != 1) {
    // A failed call may have left part of the plaintext in the buffer.
    secureWipe(out);
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Drops the marker lines and joins the rest without blanks, because the strict Base64 decoder
// takes no white space. Text with no markers at all works too.
std::string stripPem(std::string_view text) {
  std::string body;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.find("-----") == std::string_view::npos) {
      for (char c : line)
        if (c != ' ' && c != '\r' && c != '\t') body.push_back(c);
    }
    pos = end + 1;
  }
  return body;
}

}  // namespace

RsaKey::~RsaKey() { EVP_PKEY_free(pkey(key_)); }

// Takes ownership of the pointer. The constructor is not public, so std::make_shared cannot be
// used here.
std::shared_ptr<RsaKey> RsaKey::adoptNative(void* evpPkey) {
  if (!evpPkey) return nullptr;
  return std::shared_ptr<RsaKey>(new RsaKey(evpPkey));
}

std::shared_ptr<RsaKey> RsaKey::generate(int bits) {
  // Also rules out negative values, which the cast to size_t below would turn into huge sizes. The
  // cast itself is needed because the length is a variadic argument that OpenSSL reads as a
  // size_t.
  if (bits < 512 || bits > 16384) return nullptr;
  return wrap(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
}

std::shared_ptr<RsaKey> RsaKey::fromPkcs1PublicDer(const Bytes& der) {
  return wrap(decodeDer(der, "type-specific", EVP_PKEY_PUBLIC_KEY));
}

std::shared_ptr<RsaKey> RsaKey::fromPkcs1PrivateDer(const Bytes& der) {
  return wrap(decodeDer(der, "type-specific", EVP_PKEY_KEYPAIR));
}

std::shared_ptr<RsaKey> RsaKey::fromSubjectPublicKeyInfoDer(const Bytes& der) {
  return wrap(decodeDer(der, "SubjectPublicKeyInfo", EVP_PKEY_PUBLIC_KEY));
}

// Tries PKCS#8 first and then PKCS#1, so the caller need not know which form it has.
std::shared_ptr<RsaKey> RsaKey::fromPrivateDer(const Bytes& der) {
  if (auto key = wrap(decodeDer(der, "PrivateKeyInfo", EVP_PKEY_KEYPAIR))) return key;
  return fromPkcs1PrivateDer(der);
}

// The PEM label is not looked at: wantPrivate picks the family of formats and the DER content
// decides within it. A private key text therefore gives null when a public key is wanted.
std::shared_ptr<RsaKey> RsaKey::fromPemText(std::string_view text, bool wantPrivate) {
  auto der = base64Decode(stripPem(text));
  if (!der) return nullptr;
  std::shared_ptr<RsaKey> key;
  if (wantPrivate) {
    key = fromPrivateDer(*der);
  } else {
    key = fromSubjectPublicKeyInfoDer(*der);
    if (!key) key = fromPkcs1PublicDer(*der);
  }
  secureWipe(*der);
  return key;
}

// Asks for the private exponent, which a public key does not have. The number is a copy, so it is
// cleared and freed; freeing null is harmless.
bool RsaKey::isPrivate() const {
  BIGNUM* d = nullptr;
  bool has = EVP_PKEY_get_bn_param(pkey(key_), OSSL_PKEY_PARAM_RSA_D, &d) == 1 && d;
  BN_clear_free(d);
  return has;
}

size_t RsaKey::blockSize() const { return static_cast<size_t>(EVP_PKEY_get_size(pkey(key_))); }
size_t RsaKey::bits() const { return static_cast<size_t>(EVP_PKEY_get_bits(pkey(key_))); }

// The round trip through the public encoding gives an independent key that carries no private
// parts.
std::shared_ptr<RsaKey> RsaKey::publicKey() const { return fromPkcs1PublicDer(publicPkcs1Der()); }

Bytes RsaKey::publicPkcs1Der() const { return encodeDer(pkey(key_), "type-specific", EVP_PKEY_PUBLIC_KEY); }

Bytes RsaKey::privatePkcs1Der() const {
  if (!isPrivate()) return {};
  return encodeDer(pkey(key_), "type-specific", EVP_PKEY_KEYPAIR);
}

Bytes RsaKey::subjectPublicKeyInfoDer() const {
  return encodeDer(pkey(key_), "SubjectPublicKeyInfo", EVP_PKEY_PUBLIC_KEY);
}

bool RsaKey::samePublicKey(const RsaKey& other) const { return EVP_PKEY_eq(pkey(key_), pkey(other.key_)) == 1; }

std::optional<Bytes> RsaKey::encrypt(const Bytes& plain) const { return run(pkey(key_), Op::Encrypt, plain); }

std::optional<Bytes> RsaKey::decrypt(const Bytes& cipher) const {
  if (!isPrivate()) return std::nullopt;
  return run(pkey(key_), Op::Decrypt, cipher);
}

// Runs the private key over the data as a signature without a digest; publicDecrypt() reverses it
// with the public half. The input may be at most blockSize() - 11 bytes.
std::optional<Bytes> RsaKey::privateEncrypt(const Bytes& plain) const {
  if (!isPrivate()) return std::nullopt;
  return run(pkey(key_), Op::Sign, plain);
}

std::optional<Bytes> RsaKey::publicDecrypt(const Bytes& cipher) const {
  return run(pkey(key_), Op::VerifyRecover, cipher);
}

}  // namespace platform
