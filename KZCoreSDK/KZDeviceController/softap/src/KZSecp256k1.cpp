/*
 * Generates secp256k1 key pairs and derives ECDH shared secrets through OpenSSL, with raw bytes at
 * the edges: public keys are X then Y without the 0x04 prefix, and private keys are 32-byte
 * big-endian numbers. OpenSSL objects are created and freed within one call, so no key is kept
 * between calls. A false return means the outputs must not be used.
 */
#include "KZSecp256k1.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <cstring>

#include "platform/Bytes.h"

namespace KZSecp256k1 {
namespace {

constexpr char kCurve[] = "secp256k1";

// Imports a curve key from its raw parts: the uncompressed public point, or the private scalar.
EVP_PKEY* importKey(const uint8_t* publicPoint65, const uint8_t* privateKey32) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  BIGNUM* priv = privateKey32 ? BN_secure_new() : nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* key = nullptr;
  // Failures are collected in ok instead of returning early, so one cleanup block serves each
  // path; the free functions accept null.
  bool ok = bld && ctx && OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0) == 1;
  if (ok && publicPoint65) ok = OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, publicPoint65, 65) == 1;
  if (ok && privateKey32) {
    ok = priv && BN_bin2bn(privateKey32, 32, priv) && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv) == 1;
  }
  ok = ok && (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
       EVP_PKEY_fromdata(ctx, &key, privateKey32 ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  // Clears the scalar's memory before releasing it.
  BN_clear_free(priv);
  EVP_PKEY_CTX_free(ctx);
  if (!ok) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

}  // namespace

bool makeKey(uint8_t publicKey[64], uint8_t privateKey[32]) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurve);
  if (!key) return false;
  uint8_t point[65];
  size_t pointLength = 0;
  BIGNUM* priv = nullptr;
  // The padded export keeps the key at 32 bytes: a scalar with a leading zero byte would otherwise
  // come out shorter and shifted.
  const bool ok =
      EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed") == 1 &&
      EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &pointLength) ==
          1 &&
      pointLength == 65 && point[0] == 0x04 && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &priv) == 1 &&
      BN_bn2binpad(priv, privateKey, 32) == 32;
  if (ok) std::memcpy(publicKey, point + 1, 64);
  BN_clear_free(priv);
  EVP_PKEY_free(key);
  if (!ok) platform::secureWipe(privateKey, 32);
  return ok;
}

// The secret is the X coordinate of the shared point with no hash applied, so any key derivation
// is up to the caller.
bool sharedSecret(const uint8_t peerPublicKey[64], const uint8_t privateKey[32], uint8_t secret[32]) {
  uint8_t peerPoint[65];
  peerPoint[0] = 0x04;
  std::memcpy(peerPoint + 1, peerPublicKey, 64);
  EVP_PKEY* peer = importKey(peerPoint, nullptr);
  // If the peer point cannot be imported, the later objects stay null and ok becomes false.
  EVP_PKEY* own = peer ? importKey(nullptr, privateKey) : nullptr;
  EVP_PKEY_CTX* check = peer ? EVP_PKEY_CTX_new(peer, nullptr) : nullptr;
  EVP_PKEY_CTX* derive = own ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
  // Passes the buffer size in and receives the number of bytes written.
  size_t secretLength = 32;
  // The peer point comes off the air: it must lie on the curve before we multiply by it.
  const bool ok = check && derive && EVP_PKEY_public_check(check) == 1 && EVP_PKEY_derive_init(derive) == 1 &&
                  EVP_PKEY_derive_set_peer(derive, peer) == 1 && EVP_PKEY_derive(derive, secret, &secretLength) == 1 &&
                  secretLength == 32;
  EVP_PKEY_CTX_free(check);
  EVP_PKEY_CTX_free(derive);
  EVP_PKEY_free(own);
  EVP_PKEY_free(peer);
  if (!ok) platform::secureWipe(secret, 32);
  return ok;
}

}  // namespace KZSecp256k1
