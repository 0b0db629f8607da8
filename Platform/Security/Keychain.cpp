/*
 * Keeps passwords and keys as two lists that are searched from front to back, and saves them
 * together as one JSON document. Each public operation hands a lambda to read() or change(), which
 * take the locks, bring in the items and run it. change() saves the list only when the lambda
 * reports Success, so the lambdas hold the matching rules while locking, loading and saving stay
 * in one place. The process-wide store is a pointer with its own mutex, where an override set by
 * the caller goes before the default file store.
 */
#include "platform/Keychain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <vector>

#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include "platform/Base64.h"
#include "platform/Directories.h"
#include "platform/Format.h"
#include "platform/JsonLimits.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {

namespace {

struct PasswordItem {
  std::string service;
  std::string account;
  std::string password;
};

// The destructor wipes the secrets still held, so each early return in read() and change() clears
// its loaded copy too, even when decoding stopped halfway.
struct Items {
  std::vector<PasswordItem> passwords;
  std::vector<KeychainKeyItem> keys;

  ~Items() {
    for (auto& p : passwords) secureWipe(p.password.data(), p.password.size());
    for (auto& k : keys) secureWipe(k.keyData);
  }
};

// Must stay the inverse of classNamed(): these names are what the file holds. A class without a
// case here would be saved as "public" and come back as a public key.
const char* className(KeyClass c) {
  switch (c) {
    case KeyClass::Public: return "public";
    case KeyClass::Private: return "private";
    case KeyClass::Symmetric: return "symmetric";
  }
  return "public";
}

std::optional<KeyClass> classNamed(const std::string& name) {
  if (name == "public") return KeyClass::Public;
  if (name == "private") return KeyClass::Private;
  if (name == "symmetric") return KeyClass::Symmetric;
  return std::nullopt;
}

// An unset field matches anything and the set ones are joined by "and". A query with only a tag
// finds both the public and the private key of a pair stored under it; a query with nothing set
// matches every key, which also holds for updateKeys() and deleteKeys().
bool matches(const KeychainKeyItem& item, const KeychainKeyQuery& q) {
  return (!q.keyClass || item.keyClass == *q.keyClass) && (!q.keyType || item.keyType == *q.keyType) &&
         (!q.applicationTag || item.applicationTag == *q.applicationTag);
}

// Returns 16 random bytes, or an empty value when the generator fails. Empty thus means "no
// reference", and addKey() turns it into IO.
Bytes newPersistentRef() {
  Bytes ref(16);
  if (RAND_bytes(ref.data(), static_cast<int>(ref.size())) != 1) return {};
  return ref;
}

// Passwords, tags, key data and references can hold arbitrary bytes, which JSON text cannot carry,
// so they go in as Base64: the password "abc" is stored as "YWJj". Service, account and key type
// are written as plain text.
std::string encodeItems(const Items& items) {
  json root = {{"version", 1}, {"passwords", json::array()}, {"keys", json::array()}};
  for (const auto& p : items.passwords)
    root["passwords"].push_back(
        {{"service", p.service}, {"account", p.account}, {"data", base64Encode(std::string_view(p.password))}});
  for (const auto& k : items.keys)
    root["keys"].push_back({{"class", className(k.keyClass)},
                            {"type", k.keyType},
                            {"tag", base64Encode(k.applicationTag)},
                            {"data", base64Encode(k.keyData)},
                            {"ref", base64Encode(k.persistentRef)}});
  return platform::jsonText(root, 1);
}

// One malformed entry fails the whole decode. Skipping it instead would lose it for good at the
// next change, which writes back just what was decoded. On false, items may be partly filled and
// must be discarded.
bool decodeItems(const std::string& text, Items& items) {
  json root = parseJsonBounded(text);
  // The object test has to come first, because value() throws on any other JSON type. An absent
  // list counts as empty, but one of the wrong type is an error.
  if (!root.is_object() || !root.value("passwords", json::array()).is_array() ||
      !root.value("keys", json::array()).is_array())
    return false;
  auto bytesField = [](const json& o, const char* name) -> std::optional<Bytes> {
    auto it = o.find(name);
    // The type is checked before get_ref(), which throws on a mismatch; this way a wrong type ends
    // as a decode failure.
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return base64Decode(it->get_ref<const std::string&>());
  };
  auto textField = [](const json& o, const char* name) -> std::optional<std::string> {
    auto it = o.find(name);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  for (const auto& p : root.value("passwords", json::array())) {
    if (!p.is_object()) return false;
    auto service = textField(p, "service");
    auto account = textField(p, "account");
    auto data = bytesField(p, "data");
    if (!service || !account || !data) return false;
    items.passwords.push_back({*service, *account, textOf(*data)});
    // The entry now has its own copy of the password, so the intermediate buffer is cleared.
    secureWipe(*data);
  }
  for (const auto& k : root.value("keys", json::array())) {
    if (!k.is_object()) return false;
    auto cls = classNamed(textField(k, "class").value_or(""));
    auto type = textField(k, "type");
    auto tag = bytesField(k, "tag");
    auto data = bytesField(k, "data");
    auto ref = bytesField(k, "ref");
    if (!cls || !type || !tag || !data || !ref) return false;
    items.keys.push_back({*cls, *type, *tag, *data, *ref});
    secureWipe(*data);
  }
  return true;
}

// One store: its items live either in memory or in a file. Every operation runs on a fresh view of the
// items under a lock (a mutex in the process, an flock on the lock file across processes).
class ItemStore final : public KeychainStore {
 public:
  // File uses the fixed path_, DefaultFile works out its path on each operation, and Memory
  // touches no file at all.
  enum class Where { Memory, File, DefaultFile };
  ItemStore(Where where, fs::path path = {}) : where_(where), path_(std::move(path)) {}

  KeychainStatus addPassword(const std::string& service, const std::string& account,
                             const std::string& password) override {
    return change([&](Items& items) {
      // The pair (service, account) is the identity of a password. This scan keeps it unique,
      // which lets the update and the lookup stop at the first match.
      for (const auto& p : items.passwords)
        if (p.service == service && p.account == account) return KeychainStatus::DuplicateItem;
      items.passwords.push_back({service, account, password});
      return KeychainStatus::Success;
    });
  }

  KeychainStatus updatePassword(const std::string& service, const std::string& account,
                                const std::string& password) override {
    return change([&](Items& items) {
      for (auto& p : items.passwords)
        if (p.service == service && p.account == account) {
          // Assignment may reuse or release the old buffer without clearing it, so the old
          // password is overwritten first.
          secureWipe(p.password.data(), p.password.size());
          p.password = password;
          return KeychainStatus::Success;
        }
      return KeychainStatus::ItemNotFound;
    });
  }

  std::optional<std::string> password(const std::string& service, const std::string& account,
                                      KeychainStatus* status) override {
    std::optional<std::string> found;
    KeychainStatus result = read([&](const Items& items) {
      for (const auto& p : items.passwords)
        if (p.service == service && p.account == account) {
          found = p.password;
          return KeychainStatus::Success;
        }
      return KeychainStatus::ItemNotFound;
    });
    // The status separates a missing entry from a store that could not be locked, read or decoded;
    // the returned value is empty in all of these cases.
    if (status) *status = result;
    return found;
  }

  KeychainStatus deletePassword(const std::string& service, const std::string& account) override {
    return change([&](Items& items) {
      auto before = items.passwords.size();
      // The predicate wipes an entry just before it is erased, since erasing alone would leave the
      // password in released memory. An unchanged size afterwards means that nothing matched.
      std::erase_if(items.passwords, [&](PasswordItem& p) {
        if (p.service != service || p.account != account) return false;
        secureWipe(p.password.data(), p.password.size());
        return true;
      });
      return before == items.passwords.size() ? KeychainStatus::ItemNotFound : KeychainStatus::Success;
    });
  }

  KeychainStatus addKey(KeychainKeyItem item, Bytes* persistentRef) override {
    if (item.keyType.empty()) return KeychainStatus::Param;
    // Replaces whatever reference the caller put in the item, so references come from the store
    // alone.
    item.persistentRef = newPersistentRef();
    if (item.persistentRef.empty()) return KeychainStatus::IO;
    KeychainStatus status = change([&](Items& items) {
      // With all three fields set, the query becomes an identity test on class, type and tag. The
      // same tag can therefore hold a public and a private key side by side.
      KeychainKeyQuery same{item.keyClass, item.keyType, item.applicationTag};
      for (const auto& k : items.keys)
        if (matches(k, same)) return KeychainStatus::DuplicateItem;
      items.keys.push_back(item);
      return KeychainStatus::Success;
    });
    // The reference is handed out only once the item is stored; after a failure the caller's
    // variable keeps its old value.
    if (status == KeychainStatus::Success && persistentRef) *persistentRef = item.persistentRef;
    secureWipe(item.keyData);
    return status;
  }

  // Only the key data changes. Each matching item keeps its persistent reference, so references
  // handed out earlier still find it.
  KeychainStatus updateKeys(const KeychainKeyQuery& query, const Bytes& keyData) override {
    return change([&](Items& items) {
      bool any = false;
      for (auto& k : items.keys)
        if (matches(k, query)) {
          secureWipe(k.keyData);
          k.keyData = keyData;
          any = true;
        }
      return any ? KeychainStatus::Success : KeychainStatus::ItemNotFound;
    });
  }

  std::optional<KeychainKeyItem> findKey(const KeychainKeyQuery& query) override {
    return findKeyWhere([&](const KeychainKeyItem& k) { return matches(k, query); });
  }

  std::optional<KeychainKeyItem> findKeyByPersistentRef(const Bytes& ref) override {
    // An empty reference would equal that of an item loaded with an empty "ref", so it is turned
    // away before the search.
    if (ref.empty()) return std::nullopt;
    return findKeyWhere([&](const KeychainKeyItem& k) { return k.persistentRef == ref; });
  }

  KeychainStatus deleteKeys(const KeychainKeyQuery& query) override {
    return change([&](Items& items) {
      auto before = items.keys.size();
      std::erase_if(items.keys, [&](KeychainKeyItem& k) {
        if (!matches(k, query)) return false;
        secureWipe(k.keyData);
        return true;
      });
      return before == items.keys.size() ? KeychainStatus::ItemNotFound : KeychainStatus::Success;
    });
  }

 private:
  // Returns a copy of the first match in storage order. The status of read() is dropped, so
  // callers see a locked-out or damaged store in the same way as a missing key.
  std::optional<KeychainKeyItem> findKeyWhere(const std::function<bool(const KeychainKeyItem&)>& pred) {
    std::optional<KeychainKeyItem> found;
    read([&](const Items& items) {
      for (const auto& k : items.keys)
        if (pred(k)) {
          found = k;
          return KeychainStatus::Success;
        }
      return KeychainStatus::ItemNotFound;
    });
    return found;
  }

  fs::path filePath() const { return where_ == Where::DefaultFile ? Directories::data() / "keychain.json" : path_; }

  // Holds the cross-process lock for the scope of one operation.
  class FileLock {
   public:
    // The lock sits on a separate file beside the data, because replacing the data file gives its
    // name to a new inode, and a lock on the old one would no longer keep others out. The
    // directory must exist before the lock file can be created, so even a first read creates both.
    FileLock(const fs::path& file, int operation) {
      if (file.has_parent_path()) makePrivateDirectories(file.parent_path());
      fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd_ >= 0 && ::flock(fd_, operation) != 0) {
        ::close(fd_);
        // Marks the lock as not held, which the callers report as IO, and keeps the destructor
        // from closing the descriptor twice.
        fd_ = -1;
      }
    }
    ~FileLock() {
      if (fd_ >= 0) ::close(fd_);  // closing releases the flock
    }
    bool held() const { return fd_ >= 0; }

   private:
    int fd_ = -1;
  };

  // Loads the file's items; a missing file is an empty store.
  KeychainStatus load(const fs::path& file, Items& items) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return KeychainStatus::Success;
    auto text = readFile(file);
    if (!text) return KeychainStatus::IO;
    bool ok = decodeItems(*text, items);
    secureWipe(text->data(), text->size());
    // A damaged file is reported and left as it is, never silently replaced by an empty store.
    return ok ? KeychainStatus::Success : KeychainStatus::Decode;
  }

  // Readers in different processes share the lock and only wait for writers. The mutex is not
  // recursive, so fn must not call back into the same store.
  KeychainStatus read(const std::function<KeychainStatus(const Items&)>& fn) {
    std::lock_guard lock(mutex_);
    if (where_ == Where::Memory) return fn(memory_);
    fs::path file = filePath();
    FileLock fileLock(file, LOCK_SH);
    if (!fileLock.held()) return KeychainStatus::IO;
    Items items;
    if (auto status = load(file, items); status != KeychainStatus::Success) return status;
    return fn(items);
  }

  // Loading, changing and writing happen under one exclusive lock. If it were released in between,
  // two writers could start from the same contents and the later one would undo the earlier one's
  // change.
  KeychainStatus change(const std::function<KeychainStatus(Items&)>& fn) {
    std::lock_guard lock(mutex_);
    // In memory the lambda edits the live items and nothing is rolled back, so it must return a
    // failure before it has altered anything.
    if (where_ == Where::Memory) return fn(memory_);
    fs::path file = filePath();
    FileLock fileLock(file, LOCK_EX);
    if (!fileLock.held()) return KeychainStatus::IO;
    Items items;
    if (auto status = load(file, items); status != KeychainStatus::Success) return status;
    KeychainStatus status = fn(items);
    // A duplicate or a missing item leaves the file untouched.
    if (status != KeychainStatus::Success) return status;
    std::string text = encodeItems(items);
    bool written = writeFileAtomically(file, text, 0600);
    // The encoded text contains every secret in readable Base64, so it is cleared whether or not
    // the write succeeded.
    secureWipe(text.data(), text.size());
    return written ? KeychainStatus::Success : KeychainStatus::IO;
  }

  Where where_;
  fs::path path_;
  std::mutex mutex_;
  Items memory_;
};

// Function-local statics are built on first use, so shared() also works when called from another
// file's static initialiser.
std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<KeychainStore>& sharedOverride() {
  static std::shared_ptr<KeychainStore> store;
  return store;
}

}  // namespace

// The lock covers only the choice of the pointer. A caller keeps the store it was given alive,
// even if setShared() replaces it meanwhile.
std::shared_ptr<KeychainStore> KeychainStore::shared() {
  static const std::shared_ptr<KeychainStore> defaultStore = std::make_shared<ItemStore>(ItemStore::Where::DefaultFile);
  std::lock_guard lock(sharedMutex());
  return sharedOverride() ? sharedOverride() : defaultStore;
}

void KeychainStore::setShared(std::shared_ptr<KeychainStore> store) {
  std::lock_guard lock(sharedMutex());
  sharedOverride() = std::move(store);
}

std::shared_ptr<KeychainStore> KeychainStore::openFile(fs::path path) {
  return std::make_shared<ItemStore>(ItemStore::Where::File, std::move(path));
}

std::shared_ptr<KeychainStore> KeychainStore::inMemory() {
  return std::make_shared<ItemStore>(ItemStore::Where::Memory);
}

}  // namespace platform
