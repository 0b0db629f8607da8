/*
 * Supplies the device's side of the soft-AP cryptography and the CoAP packets of a scan.
 * makeKeyPair yields the public point sent to the app, ecdh turns the app's point into a 32-byte
 * secret, and the AES functions share cbc, with Base64 wrapping what goes over the wire. parseCoap
 * and encodeCoap are counterparts over CoapMessage. No state is kept between calls; failure shows
 * as nullopt, an empty result or, from parseJson, a null pointer.
 */
#include "SimCodec.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cjson/cJSON.h>

#include <memory>

#include "platform/JsonLimits.h"

namespace kzsim {
namespace {

struct GroupDeleter {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointDeleter {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
// Wipes the number before freeing it, since private scalars are held in one.
struct BnDeleter {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Group = std::unique_ptr<EC_GROUP, GroupDeleter>;
using Point = std::unique_ptr<EC_POINT, PointDeleter>;
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Group curve() { return Group(EC_GROUP_new_by_curve_name(NID_secp256k1)); }

// The uncompressed form is 0x04, then X and Y of 32 bytes each; the first byte is dropped. The
// point at infinity encodes to one byte and fails the length check.
bool pointBytes(const EC_GROUP* group, const EC_POINT* point, uint8_t out[64]) {
  uint8_t buffer[65];
  if (EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, buffer, sizeof buffer, nullptr) != 65) {
    return false;
  }
  std::copy(buffer + 1, buffer + 65, out);
  return true;
}

std::optional<Bytes> cbc(const uint8_t key[16], const uint8_t iv[16], const Bytes& in, bool encrypt,
                         bool padding = true) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Padding adds at most one 16-byte block, so 32 spare bytes suffice.
  Bytes out(in.size() + 32);
  int n1 = 0;
  int n2 = 0;
  // The chain stops at the first failure. When decrypting, a wrong key usually surfaces only in
  // the final call, which checks the padding.
  const bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), int(in.size())) == 1 &&
                  EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  out.resize(size_t(n1) + size_t(n2));
  return out;
}

}  // namespace

std::optional<EcKeyPair> makeKeyPair() {
  Group group = curve();
  Bn priv(BN_new());
  Point pub(group ? EC_POINT_new(group.get()) : nullptr);
  if (!group || !priv || !pub) return std::nullopt;
  const BIGNUM* order = EC_GROUP_get0_order(group.get());
  // The range starts at 0, and a zero scalar would give the point at infinity, so it is drawn
  // again.
  do {
    if (BN_rand_range(priv.get(), order) != 1) return std::nullopt;
  } while (BN_is_zero(priv.get()));
  if (EC_POINT_mul(group.get(), pub.get(), priv.get(), nullptr, nullptr, nullptr) != 1) return std::nullopt;
  EcKeyPair pair;
  pair.privateKey.resize(32);
  // Pads on the left, so a scalar with leading zero bytes still fills 32.
  if (BN_bn2binpad(priv.get(), pair.privateKey.data(), 32) != 32) return std::nullopt;
  if (!pointBytes(group.get(), pub.get(), pair.publicKey.data())) return std::nullopt;
  return pair;
}

std::optional<std::array<uint8_t, 32>> ecdh(const EcKeyPair& own, const uint8_t peer[64]) {
  Group group = curve();
  Point peerPoint(group ? EC_POINT_new(group.get()) : nullptr);
  Point shared(group ? EC_POINT_new(group.get()) : nullptr);
  Bn priv(BN_bin2bn(own.privateKey.data(), int(own.privateKey.size()), nullptr));
  if (!group || !peerPoint || !shared || !priv) return std::nullopt;
  uint8_t encoded[65];
  encoded[0] = 0x04;
  std::copy(peer, peer + 64, encoded + 1);
  if (EC_POINT_oct2point(group.get(), peerPoint.get(), encoded, sizeof encoded, nullptr) != 1) return std::nullopt;
  if (EC_POINT_is_on_curve(group.get(), peerPoint.get(), nullptr) != 1) return std::nullopt;
  // The null scalar leaves out the generator, so this is the peer's point times the own private
  // key.
  if (EC_POINT_mul(group.get(), shared.get(), nullptr, peerPoint.get(), priv.get(), nullptr) != 1) return std::nullopt;
  uint8_t xy[64];
  if (!pointBytes(group.get(), shared.get(), xy)) return std::nullopt;
  std::array<uint8_t, 32> secret{};
  std::copy(xy, xy + 32, secret.begin());
  return secret;
}

// An empty result means failure: even an empty plaintext yields one block of padding.
Bytes aesCbcEncrypt(const uint8_t key[16], const uint8_t iv[16], const Bytes& plain) {
  return cbc(key, iv, plain, true).value_or(Bytes{});
}

Bytes aesCbcEncryptBlocks(const uint8_t key[16], const uint8_t iv[16], const Bytes& plain) {
  return cbc(key, iv, plain, true, false).value_or(Bytes{});
}

std::optional<Bytes> aesCbcDecrypt(const uint8_t key[16], const uint8_t iv[16], const Bytes& cipher) {
  return cbc(key, iv, cipher, false);
}

std::string base64Encode(const Bytes& data) {
  // One extra byte for the terminator EVP_EncodeBlock writes: 5 bytes need 4 * 2 + 1 = 9, cut back
  // to 8 below.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), int(data.size()));
  out.resize(size_t(n));
  return out;
}

std::optional<Bytes> base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out(text.size() / 4 * 3 + 1);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return std::nullopt;
  size_t length = size_t(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (!text.empty() && text.back() == '=') --length;
  // "QQ==" decodes to 3 bytes, and its two signs bring that down to 1.
  if (text.size() > 1 && text[text.size() - 2] == '=') --length;
  out.resize(length);
  return out;
}

std::optional<CoapMessage> parseCoap(const uint8_t* data, size_t length) {
  if (length < 4 || (data[0] >> 6) != 1) return std::nullopt;
  CoapMessage m;
  m.type = (data[0] >> 4) & 3;
  const size_t tokenLength = data[0] & 0x0F;
  if (tokenLength > 8 || 4 + tokenLength > length) return std::nullopt;
  m.code = data[1];
  m.messageId = uint16_t((data[2] << 8) | data[3]);
  m.token.assign(data + 4, data + 4 + tokenLength);
  size_t pos = 4 + tokenLength;
  uint32_t number = 0;
  while (pos < length) {
    if (data[pos] == 0xFF) {
      if (pos + 1 == length) return std::nullopt;
      m.payload.assign(data + pos + 1, data + length);
      break;
    }
    // The high nibble is the option's delta, the low one its length; extension bytes follow in
    // that same order, so one loop reads both.
    uint32_t fields[2] = {uint32_t(data[pos] >> 4), uint32_t(data[pos] & 0x0F)};
    ++pos;
    for (uint32_t& f : fields) {
      // 13 and 14 announce one or two more bytes: 13 with 0x05 gives 18, 14 with 0x00 0x0A gives
      // 279.
      if (f == 13) {
        if (pos >= length) return std::nullopt;
        f = 13u + data[pos++];
      } else if (f == 14) {
        if (pos + 2 > length) return std::nullopt;
        f = 269u + ((uint32_t(data[pos]) << 8) | data[pos + 1]);
        pos += 2;
      } else if (f == 15) {
        return std::nullopt;
      }
    }
    // pos is at most length here, so the subtraction cannot wrap.
    if (fields[1] > length - pos) return std::nullopt;
    number += fields[0];
    m.options.emplace_back(uint16_t(number), Bytes(data + pos, data + pos + fields[1]));
    pos += fields[1];
  }
  return m;
}

// Options must be sorted by number: each is written as its distance from the one before, and a
// negative distance would wrap. The token length shares the first byte: type 2 with 4 token bytes
// starts with 0x64.
Bytes encodeCoap(const CoapMessage& m) {
  Bytes out{uint8_t(0x40 | (m.type << 4) | m.token.size()), m.code, uint8_t(m.messageId >> 8), uint8_t(m.messageId)};
  out.insert(out.end(), m.token.begin(), m.token.end());
  uint32_t last = 0;
  // nibble and extend split one value: 300 becomes nibble 14, then 31 in two bytes, 0x00 0x1F.
  auto nibble = [](uint32_t v) { return v < 13 ? v : (v < 269 ? 13u : 14u); };
  auto extend = [&out](uint32_t v) {
    if (v >= 269) {
      out.push_back(uint8_t((v - 269) >> 8));
      out.push_back(uint8_t(v - 269));
    } else if (v >= 13) {
      out.push_back(uint8_t(v - 13));
    }
  };
  for (const auto& [number, value] : m.options) {
    const uint32_t delta = number - last;
    last = number;
    out.push_back(uint8_t((nibble(delta) << 4) | nibble(uint32_t(value.size()))));
    extend(delta);
    extend(uint32_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
  }
  if (!m.payload.empty()) {
    out.push_back(0xFF);
    out.insert(out.end(), m.payload.begin(), m.payload.end());
  }
  return out;
}

// Nesting is checked first because cJSON recurses into each level. The caller owns the tree and
// must release it with cJSON_Delete.
cJSON* parseJson(const std::string& text) {
  if (!platform::jsonNestingWithin(text)) return nullptr;
  return cJSON_ParseWithLength(text.data(), text.size());
}

}  // namespace kzsim
