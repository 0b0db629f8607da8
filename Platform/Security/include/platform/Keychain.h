#pragma once
// The key store: generic passwords by (service, account) and keys by application tag, each key carrying a
// persistent reference by which it can be found again. The shared store keeps its items in the file
// "keychain.json" under the data directory, readable only by the user (0600) and replaced atomically on every
// change; writers in several threads or processes are serialised with a lock on "keychain.json.lock" and
// each change is made on the file's current contents. An in-memory store serves tests.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// Status numbers as the phone platform's key store reports them.
enum class KeychainStatus : int32_t {
  Success = 0,
  Param = -50,
  IO = -36,
  DuplicateItem = -25299,
  ItemNotFound = -25300,
  Decode = -26275,
};

enum class KeyClass { Public, Private, Symmetric };

struct KeychainKeyItem {
  KeyClass keyClass = KeyClass::Public;
  std::string keyType = "RSA";
  Bytes applicationTag;
  Bytes keyData;        // PKCS#1 DER for RSA keys
  Bytes persistentRef;  // set by the store
};

// Every field that is set must match.
struct KeychainKeyQuery {
  std::optional<KeyClass> keyClass;
  std::optional<std::string> keyType;
  std::optional<Bytes> applicationTag;
};

class KeychainStore {
 public:
  virtual ~KeychainStore() = default;

  // The store the kit uses: a file store under Directories::data() (looked up on each call, so a re-rooted
  // directory tree takes effect at once), unless setShared() put another in place.
  static std::shared_ptr<KeychainStore> shared();
  static void setShared(std::shared_ptr<KeychainStore> store);  // nullptr restores the default
  static std::shared_ptr<KeychainStore> openFile(std::filesystem::path path);
  static std::shared_ptr<KeychainStore> inMemory();

  // Passwords. add fails with DuplicateItem when the entry exists; update with ItemNotFound when it does not.
  virtual KeychainStatus addPassword(const std::string& service, const std::string& account,
                                     const std::string& password) = 0;
  virtual KeychainStatus updatePassword(const std::string& service, const std::string& account,
                                        const std::string& password) = 0;
  virtual std::optional<std::string> password(const std::string& service, const std::string& account,
                                              KeychainStatus* status = nullptr) = 0;
  virtual KeychainStatus deletePassword(const std::string& service, const std::string& account) = 0;

  // Keys. add fails with DuplicateItem when a key of the same class, type and tag exists.
  virtual KeychainStatus addKey(KeychainKeyItem item, Bytes* persistentRef = nullptr) = 0;
  // Replaces the key data of every matching item; ItemNotFound when none matches.
  virtual KeychainStatus updateKeys(const KeychainKeyQuery& query, const Bytes& keyData) = 0;
  virtual std::optional<KeychainKeyItem> findKey(const KeychainKeyQuery& query) = 0;
  virtual std::optional<KeychainKeyItem> findKeyByPersistentRef(const Bytes& persistentRef) = 0;
  // Deletes every matching item; ItemNotFound when none matches.
  virtual KeychainStatus deleteKeys(const KeychainKeyQuery& query) = 0;
};

}  // namespace platform

KZ_API_END
