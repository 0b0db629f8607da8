#include "platform/DeviceIdentifier.h"

#include <uuid/uuid.h>

#include <mutex>

#include "platform/Directories.h"
#include "platform/Keychain.h"

namespace platform {

namespace {

constexpr const char* kService = "com.kz.device";
constexpr const char* kAccount = "deviceIdentifier";

std::string readOrMake(KeychainStore& store) {
  if (auto existing = store.password(kService, kAccount); existing && !existing->empty()) return *existing;
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  KeychainStatus status = store.addPassword(kService, kAccount, text);
  if (status == KeychainStatus::Success) return text;
  // Another library or process made one first: everybody uses that one.
  if (status == KeychainStatus::DuplicateItem) return store.password(kService, kAccount).value_or("");
  return "";
}

}  // namespace

std::string deviceIdentifier() {
  // Every request asks for it, so it is read once per store (a re-rooted data folder is another store).
  static std::mutex mutex;
  static std::shared_ptr<KeychainStore> cachedStore;
  static std::filesystem::path cachedData;
  static std::string cached;
  auto store = KeychainStore::shared();
  auto data = Directories::data();
  std::lock_guard lock(mutex);
  if (!cached.empty() && store == cachedStore && data == cachedData) return cached;
  std::string identifier = readOrMake(*store);
  if (!identifier.empty()) {
    cachedStore = store;
    cachedData = data;
    cached = identifier;
  }
  return identifier;
}

}  // namespace platform
