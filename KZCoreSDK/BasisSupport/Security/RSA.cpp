/*
 * Manages RSA keys and encrypts and decrypts texts with them. A peer's key text is decoded,
 * complemented and stripped to its PKCS#1 part, stored under a tag, and handed back as a reference
 * for encrypt or encrypt1. generateKeyPair fills both the key store, which the two export methods
 * read, and two references held by the process, which encryptRSAWithPublicKey1 and
 * decryptRSAWithPublicKey1 use; until it has succeeded in this process those two give none, even
 * if the store holds a pair. ownPairMutex guards these references, and mutex_ the key set by
 * setPublicKey.
 */
#include "RSA.h"

#include <cstdio>

#include "KZBundle.h"
#include "KZUTF8.h"
#include "platform/Base64.h"
#include "platform/Certificate.h"
#include "platform/Directories.h"
#include "platform/Keychain.h"
#include "platform/RsaPem.h"

using platform::Bytes;
using platform::KeychainKeyQuery;
using platform::KeychainStatus;
using platform::KeyClass;

namespace {

const char* kPublicTag = "RSAPublicKey";
const char* kPrivateTag = "RSAPrivateKey";

// rsaEncryption (1.2.840.113549.1.1.1) with a NULL parameter: the AlgorithmIdentifier of X.509 RSA keys.
const uint8_t kRsaAlgorithmId[15] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                     0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

// The own pair of this process, filled by generateKeyPair().
std::mutex& ownPairMutex() {
  static std::mutex m;
  return m;
}
RSA::KeyRef& ownPublicKey() {
  static RSA::KeyRef key;
  return key;
}
RSA::KeyRef& ownPrivateKey() {
  static RSA::KeyRef key;
  return key;
}
// Copies the reference out under the lock, so the callers' slow RSA work runs without holding it.
RSA::KeyRef ownKey(bool isPrivate) {
  std::lock_guard lock(ownPairMutex());
  return isPrivate ? ownPrivateKey() : ownPublicKey();
}

KeychainKeyQuery rsaQuery(const std::string& tag, std::optional<KeyClass> keyClass = std::nullopt) {
  return KeychainKeyQuery{keyClass, std::string("RSA"), platform::bytesOf(tag)};
}

// A null key gives none here, so callers may pass on a reference that was never set.
std::optional<std::string> encryptWith(const RSA::KeyRef& key, const Bytes& plain) {
  if (!key) return std::nullopt;
  auto cipher = key->encrypt(plain);
  if (!cipher) return std::nullopt;
  return platform::base64Encode(*cipher);
}

// DER length: one byte below 128, then 0x81 n, 0x82 nn.
bool appendDerLength(Bytes& out, size_t length) {
  if (length < 128) {
    out.push_back(static_cast<uint8_t>(length));
  } else if (length <= 0xFF) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(length));
  } else if (length <= 0xFFFF) {
    // High byte first: 300 is 0x012C and is written as 0x82 0x01 0x2C.
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
  } else {
    return false;
  }
  return true;
}

// Skips a DER length at data[index] the way old key parsers do: a byte up to 0x80 is the length itself;
// 0x81 and above announce that many further length bytes. False when the data ends first.
bool skipLength(const Bytes& data, size_t& index) {
  if (index >= data.size()) return false;
  uint8_t b = data[index];
  // 0x81 0x9F moves the index by two, 0x82 0x01 0x22 by three. An index equal to the size still
  // passes, so the caller must check again before it reads there.
  index += b > 0x80 ? size_t(b - 0x80) + 1 : 1;
  return index <= data.size();
}

}  // namespace

RSA& RSA::sharedRSA() {
  static RSA* shared = new RSA();  // kept for the process
  return *shared;
}

// The layout accepted is 0x30, a length, the 15 algorithm bytes, 0x03, a length, 0x00, and then
// the PKCS#1 key, which is what is returned. Any other tag or algorithm gives none.
std::optional<Bytes> RSA::stripPublicKeyHeader(const Bytes& data) {
  if (data.empty() || data[0] != 0x30) return std::nullopt;
  size_t index = 1;
  if (!skipLength(data, index)) return std::nullopt;
  // The extra byte is the 0x03 tag read right after the identifier. The subtraction cannot wrap,
  // because skipLength succeeds only with index at or below the size.
  if (data.size() - index < sizeof kRsaAlgorithmId + 1) return std::nullopt;
  if (!std::equal(std::begin(kRsaAlgorithmId), std::end(kRsaAlgorithmId),
                  data.begin() + static_cast<std::ptrdiff_t>(index)))
    return std::nullopt;
  index += sizeof kRsaAlgorithmId;
  if (data[index++] != 0x03) return std::nullopt;
  if (!skipLength(data, index) || index >= data.size()) return std::nullopt;
  // The first content byte of a BIT STRING counts the unused bits at its end; a key fills whole
  // bytes, so it must be zero.
  if (data[index++] != 0x00) return std::nullopt;
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(index), data.end());
}

// Its own inverse: 0x30 becomes 0xCF, and a second call brings 0x30 back.
void RSA::calcComplement(Bytes& data) {
  for (auto& b : data) b = static_cast<uint8_t>(~b);
}

std::optional<Bytes> RSA::parsePublicKey(const std::string& keyString) {
  auto der = platform::base64Decode(keyString);
  if (!der) return std::nullopt;
  // Peers send the bitwise complement of the key's DER bytes.
  calcComplement(*der);
  return stripPublicKeyHeader(*der);
}

RSA::KeyRef RSA::getKeyRefWithPersistentKeyRef(const Bytes& persistentRef) {
  auto item = platform::KeychainStore::shared()->findKeyByPersistentRef(persistentRef);
  if (!item) return nullptr;
  // The class stored with the item decides which of the two PKCS#1 forms its bytes are read as.
  return item->keyClass == KeyClass::Private ? platform::RsaKey::fromPkcs1PrivateDer(item->keyData)
                                             : platform::RsaKey::fromPkcs1PublicDer(item->keyData);
}

RSA::KeyRef RSA::addPeerPublicKey(const std::string& tag, const std::string& keyString) {
  auto keyBytes = parsePublicKey(keyString);
  // Parsed and loaded before the store is touched, so a text that holds no usable key gives null
  // and never takes the tag.
  if (!keyBytes || !platform::RsaKey::fromPkcs1PublicDer(*keyBytes)) return nullptr;
  auto store = platform::KeychainStore::shared();
  Bytes persistentRef;
  KeychainStatus status =
      store->addKey({KeyClass::Public, "RSA", platform::bytesOf(tag), *keyBytes, {}}, &persistentRef);
  if (status == KeychainStatus::Success) {
    if (auto key = getKeyRefWithPersistentKeyRef(persistentRef)) return key;
  }
  // Otherwise the tag is taken (typically): the key stored first stays and is the one answered.
  auto item = store->findKey(rsaQuery(tag, KeyClass::Public));
  if (!item) return nullptr;
  return platform::RsaKey::fromPkcs1PublicDer(item->keyData);
}

void RSA::removePeerPublicKey(const std::string& tag) { platform::KeychainStore::shared()->deleteKeys(rsaQuery(tag)); }

std::optional<std::string> RSA::encrypt(const std::string& text, const KeyRef& key) {
  if (!key) return std::nullopt;
  Bytes plain = platform::bytesOf(text);
  plain.push_back(0);  // peers read the plain text as a C string
  // PKCS#1 v1.5 padding takes at least 11 bytes of the block. A 1024-bit key has 128-byte blocks,
  // which leaves 117 bytes: 116 of text and the closing zero.
  if (plain.size() > key->blockSize() - 11) {
    std::fputs("Could not decrypt.  Packet too large.\n", stdout);
    return std::nullopt;
  }
  auto cipher = encryptWith(key, plain);
  platform::secureWipe(plain);
  if (!cipher) return std::nullopt;
  return removeRN(*cipher);
}

std::string RSA::encrypt1(const std::string& text, const KeyRef& key) {
  // Counted in UTF-16 units: 250 ASCII letters make pieces of 100, 100 and 50. A full ASCII piece
  // with its zero byte is 101 bytes, within the 117 a 1024-bit key can take.
  constexpr int kPieceUnits = 100;
  std::string joined;
  std::string piece;
  int units = 0;
  bool first = true;
  // Encrypts the piece gathered so far, appends it and resets piece and units for the next one.
  // The separator goes before each piece but the first, so the result never ends in "|".
  auto flush = [&]() -> bool {
    auto cipher = encrypt(piece, key);
    if (!cipher) return false;
    if (!first) joined += "|";
    joined += *cipher;
    first = false;
    piece.clear();
    units = 0;
    return true;
  };
  for (const auto& ch : kzutf8::characters(text)) {
    // A character outside the BMP counts two units and is never split between pieces.
    if (units + ch.units > kPieceUnits && !flush()) return "";
    piece += ch.bytes;
    units += ch.units;
  }
  // The last, usually shorter piece. An empty text has none and gives "" without any encryption.
  if (units > 0 && !flush()) return "";
  return joined;
}

void RSA::setPublicKey(KeyRef key) {
  std::lock_guard lock(mutex_);
  publicKey_ = std::move(key);
}

std::optional<std::string> RSA::encryptRSAWithPublicKey(const Bytes& data) {
  KeyRef key;
  {
    std::lock_guard lock(mutex_);
    // Only the copy is made under the lock; setPublicKey can swap the key while this call goes on
    // with the one it took.
    key = publicKey_;
  }
  return encryptWith(key, data);
}

// Unlike encrypt, this adds no closing zero byte and checks no size itself.
std::optional<std::string> RSA::encryptRSAWithPublicKey(const std::string& text) {
  return encryptRSAWithPublicKey(platform::bytesOf(text));
}

// Goes from resource name to path, file, certificate and key; the first step that fails makes the
// result null.
RSA::KeyRef RSA::getPublicKeyRef(const std::string& resourceName, const std::string& resourceType) {
  auto path = KZBundle::pathForResource(resourceName, resourceType);
  if (!path) return nullptr;
  auto trust = getTrustFromCertificate(*path);
  return trust ? trust->publicKey() : nullptr;
}

std::shared_ptr<platform::Trust> RSA::getTrustFromCertificate(const std::string& path) {
  auto der = platform::readFile(path);
  if (!der) return nullptr;
  return getTrustFromCertificatePubString(*der);
}

// The string carries the raw DER bytes of the certificate, as readFile delivers them, not Base64.
std::shared_ptr<platform::Trust> RSA::getTrustFromCertificatePubString(const std::string& der) {
  auto cert = platform::Certificate::fromDer(platform::bytesOf(der));
  if (!cert) return nullptr;
  auto trust = std::make_shared<platform::Trust>(std::vector<platform::CertificateRef>{cert},
                                                 platform::Trust::Policy::BasicX509);
  // Evaluated as the platform would; the verdict is the caller's to read, the key is what is wanted here.
  trust->evaluate();
  return trust;
}

RSA::KeyRef RSA::getPublicKeyRefWithPubString(const std::string& der) {
  auto trust = getTrustFromCertificatePubString(der);
  return trust ? trust->publicKey() : nullptr;
}

std::string RSA::removeRN(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

void RSA::generateKeyPair() {
  auto store = platform::KeychainStore::shared();
  // The old entries go first, because a tag that is already taken keeps the key stored first.
  store->deleteKeys(rsaQuery(kPrivateTag));
  store->deleteKeys(rsaQuery(kPublicTag));
  auto pair = platform::RsaKey::generate(1024);
  if (!pair) return;
  Bytes privateDer = pair->privatePkcs1Der();
  store->addKey({KeyClass::Private, "RSA", platform::bytesOf(kPrivateTag), privateDer, {}});
  store->addKey({KeyClass::Public, "RSA", platform::bytesOf(kPublicTag), pair->publicPkcs1Der(), {}});
  // Must stay after addKey, which still needs these bytes.
  platform::secureWipe(privateDer);
  // Taken only after the slow generation and the store calls. Both references then change under
  // one lock, and the pair itself serves as the private key.
  std::lock_guard lock(ownPairMutex());
  ownPublicKey() = pair->publicKey();
  ownPrivateKey() = pair;
}

// Builds the layout that stripPublicKeyHeader takes apart. The result is not complemented, so
// addPeerPublicKey would not accept it as it stands.
std::optional<std::string> RSA::getX509FormattedPublicKey() {
  auto item = platform::KeychainStore::shared()->findKey(rsaQuery(kPublicTag));
  if (!item || item->keyData.empty()) return std::nullopt;
  const Bytes& key = item->keyData;
  // Built from the inside out, since each length counts what follows it. For a 140-byte key the
  // BIT STRING holds 141 bytes and takes 144 with its 0x03 0x81 0x8D; the outer length is 15 + 144
  // = 159, written 0x81 0x9F, and the whole is 162 bytes or 216 Base64 characters.
  Bytes bitString;
  bitString.push_back(0x03);
  if (!appendDerLength(bitString, key.size() + 1)) return std::nullopt;
  bitString.push_back(0x00);
  bitString.insert(bitString.end(), key.begin(), key.end());

  Bytes info;
  info.push_back(0x30);
  if (!appendDerLength(info, sizeof kRsaAlgorithmId + bitString.size())) return std::nullopt;
  info.insert(info.end(), std::begin(kRsaAlgorithmId), std::end(kRsaAlgorithmId));
  info.insert(info.end(), bitString.begin(), bitString.end());
  return platform::base64Encode(info);
}

// Gives bare Base64 of the stored PKCS#1 bytes, without the BEGIN and END lines of a PEM file.
std::optional<std::string> RSA::getPEMFormattedPrivateKey() {
  auto item = platform::KeychainStore::shared()->findKey(rsaQuery(kPrivateTag));
  if (!item || item->keyData.empty()) return std::nullopt;
  std::string text = platform::base64Encode(item->keyData);
  platform::secureWipe(item->keyData);
  return text;
}

std::optional<std::string> RSA::encryptRSAWithPublicKey1(const Bytes& data) { return encryptWith(ownKey(false), data); }

std::optional<std::string> RSA::encryptRSAWithPublicKey1(const std::string& text) {
  return encryptRSAWithPublicKey1(platform::bytesOf(text));
}

std::optional<std::string> RSA::decryptRSAWithPublicKey(const KeyRef& key, const std::string& base64) {
  // Despite the method's name the key must be a private one; a public key gives none.
  if (!key || !key->isPrivate()) return std::nullopt;
  // Line breaks are taken out first, so Base64 wrapped into lines is accepted too.
  auto cipher = platform::base64Decode(removeRN(base64));
  if (!cipher) return std::nullopt;
  auto plain = key->decrypt(*cipher);
  if (!plain) return std::nullopt;
  std::string text = platform::textOf(*plain);
  platform::secureWipe(*plain);
  // Decrypted bytes that are not UTF-8 give none. No closing zero byte is removed here, though
  // encrypt adds one.
  if (!kzutf8::isValid(text)) return std::nullopt;
  return text;
}

std::optional<std::string> RSA::decryptRSAWithPublicKey1(const std::string& base64) {
  return decryptRSAWithPublicKey(ownKey(true), base64);
}

std::optional<std::string> RSA::encryptString(const std::string& text, const std::string& publicKeyText) {
  return platform::RsaPem::encryptString(text, publicKeyText);
}

std::optional<std::string> RSA::decryptString(const std::string& base64, const std::string& privateKeyText) {
  return platform::RsaPem::decryptStringWithPrivateKey(base64, privateKeyText);
}
