// Thin entries into escaping, digests, ciphers, RSA and the password store.
#include "DES.h"
#include "KZUTF8.h"
#include "KZUtilsFunctions.h"
#include "RSA.h"
#include "SHA1.h"
#include "URICode.h"
#include "platform/Base64.h"
#include "platform/Keychain.h"
#include "platform/RsaPem.h"

namespace kzutils {

namespace {

// Errors of the password store, as its callers have always seen them.
constexpr const char* kPasswordErrorDomain = "SFHFKeychainUtilsErrorDomain";
// Marks an absent argument, as opposed to a store failure, which is reported under the store's own
// status number. Only absence counts: an empty text is passed on to the store.
constexpr int64_t kMissingArgument = -2000;

// The out pointer is optional; with a null one the failure is dropped here, so callers need no
// check of their own.
void setError(KZErrorOut error, int64_t code) {
  if (error) *error = platform::Error(kPasswordErrorDomain, code);
}
// Run at the start of each password function, so that an error left over from an earlier call
// cannot be taken for the outcome of this one.
void clearError(KZErrorOut error) {
  if (error) error->reset();
}

// Turns cipher output into text only when the bytes are valid UTF-8; a lone 0xFF byte, for
// example, gives nothing. A failed cipher and unreadable bytes therefore look the same to the
// caller.
KZOptionalText utf8Text(const std::optional<platform::Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  std::string text = platform::textOf(*bytes);
  if (!kzutf8::isValid(text)) return std::nullopt;
  return text;
}

}  // namespace

KZOptionalText enDes(const std::string& text, const std::string& key) {
  return utf8Text(DES::doEncryptWithString(text, key));
}

KZOptionalText deDes(const std::string& text, const std::string& key) {
  auto plain = DES::doDecryptWithString(text, key);
  auto result = utf8Text(plain);
  // The wipe has to follow utf8Text, which reads these bytes; the result holds its own copy and is
  // not affected.
  if (plain) platform::secureWipe(*plain);
  return result;
}

// The last argument picks the direction, 0 here and 1 in de3Des. Both return a plain string, so
// there is no empty optional to test as with enDes and deDes.
std::string en3Des(const std::string& text, const std::string& key) { return DES::doCipher(text, key, 0); }
std::string de3Des(const std::string& text, const std::string& key) { return DES::doCipher(text, key, 1); }

KZOptionalText escapeHTML(const KZOptionalText& text) { return URICode::escapeHTML(text); }
std::string unescapeHTML(const KZOptionalText& text) { return URICode::unescapeHTML(text); }
KZOptionalText escapeURIComponent(const KZOptionalText& text) { return URICode::escapeURIComponent(text); }
KZOptionalText unescapeURIComponent(const KZOptionalText& text) { return URICode::unescapeURIComponent(text); }

std::string base64stringByEncodingData(const platform::Bytes& data) { return platform::base64Encode(data); }
std::optional<platform::Bytes> base64decodeString(const std::string& text) { return platform::base64Decode(text); }

std::string SHA1Digest(const std::string& text) { return SHA1::SHA1Digest(text); }
std::string SHA1Mac(const std::string& key, const std::string& text) { return SHA1::hmac_sha1(key, text); }

// An empty result has two meanings: with no error set the entry does not exist, with an error set
// the read failed. Callers must look at the error before treating the entry as absent, as
// sfStoreUsername does.
KZOptionalText sfGetPassword(const KZOptionalText& username, const KZOptionalText& serviceName, KZErrorOut error) {
  clearError(error);
  if (!username || !serviceName) {
    setError(error, kMissingArgument);
    return std::nullopt;
  }
  platform::KeychainStatus status;
  auto password = platform::KeychainStore::shared()->password(*serviceName, *username, &status);
  // No entry is an answer, not an error.
  if (status != platform::KeychainStatus::Success && status != platform::KeychainStatus::ItemNotFound)
    setError(error, static_cast<int64_t>(status));
  return password;
}

void sfStoreUsername(const KZOptionalText& username, const KZOptionalText& password, const KZOptionalText& serviceName,
                     bool updateExisting, KZErrorOut error) {
  clearError(error);
  if (!username || !password || !serviceName) {
    setError(error, kMissingArgument);
    return;
  }
  // A local error catches a failed read even when the caller passed a null out pointer. Without it
  // the failure would look like a missing entry and lead to an add.
  std::optional<platform::Error> readError;
  auto existing = sfGetPassword(username, serviceName, &readError);
  if (readError) {
    if (error) *error = readError;
    return;
  }
  auto store = platform::KeychainStore::shared();
  // Starts as Success because an existing entry may need no write: an equal password, or a
  // different one with updateExisting false, leaves the store unchanged and reports no error.
  platform::KeychainStatus status = platform::KeychainStatus::Success;
  if (existing) {
    // An existing entry is only replaced when asked to and when it differs.
    if (updateExisting && *existing != *password) status = store->updatePassword(*serviceName, *username, *password);
    // Clears the old password read from the store, after the comparison that still needs it.
    platform::secureWipe(existing->data(), existing->size());
  } else {
    status = store->addPassword(*serviceName, *username, *password);
  }
  if (status != platform::KeychainStatus::Success) setError(error, static_cast<int64_t>(status));
}

void sfDeleteItem(const KZOptionalText& username, const KZOptionalText& serviceName, KZErrorOut error) {
  clearError(error);
  if (!username || !serviceName) {
    setError(error, kMissingArgument);
    return;
  }
  // Unlike sfGetPassword, this makes no exception for ItemNotFound: whatever status other than
  // Success comes back is reported as an error.
  auto status = platform::KeychainStore::shared()->deletePassword(*serviceName, *username);
  if (status != platform::KeychainStatus::Success) setError(error, static_cast<int64_t>(status));
}

// These four functions share one RSA object. The returned key reference is what rsaEncrypt and
// rsaEncrypt1 take, while removal goes by the tag.
platform::RsaKeyRef rsaAddPeerPublicKey(const std::string& tag, const std::string& keyText) {
  return RSA::sharedRSA().addPeerPublicKey(tag, keyText);
}
KZOptionalText rsaEncrypt(const std::string& text, const platform::RsaKeyRef& key) {
  return RSA::sharedRSA().encrypt(text, key);
}
std::string rsaEncrypt1(const std::string& text, const platform::RsaKeyRef& key) {
  return RSA::sharedRSA().encrypt1(text, key);
}
void rsaremovePeerPublicKey(const std::string& tag) { RSA::sharedRSA().removePeerPublicKey(tag); }

// From here on the key travels as text with each call, so there is no tag to register or remove.
// The String forms take and return text, the Data forms raw bytes.
KZOptionalText rsaPubEncryptString(const std::string& text, const std::string& publicKey) {
  return platform::RsaPem::encryptString(text, publicKey);
}
std::optional<platform::Bytes> rsaPubEncryptData(const platform::Bytes& data, const std::string& publicKey) {
  return platform::RsaPem::encryptData(data, publicKey);
}
KZOptionalText rsaPubDecryptString(const std::string& text, const std::string& publicKey) {
  return platform::RsaPem::decryptStringWithPublicKey(text, publicKey);
}
std::optional<platform::Bytes> rsaPubDecryptData(const platform::Bytes& data, const std::string& publicKey) {
  return platform::RsaPem::decryptDataWithPublicKey(data, publicKey);
}
KZOptionalText rsaPriDecryptString(const std::string& text, const std::string& privateKey) {
  return platform::RsaPem::decryptStringWithPrivateKey(text, privateKey);
}
std::optional<platform::Bytes> rsaPriDecryptData(const platform::Bytes& data, const std::string& privateKey) {
  return platform::RsaPem::decryptDataWithPrivateKey(data, privateKey);
}

}  // namespace kzutils
