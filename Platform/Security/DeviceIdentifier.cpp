/*
 * Returns one random identifier kept in the shared keychain store, creating it on first use. The
 * store is asked first, and a UUID is generated only if it yields nothing or an empty value; ""
 * means none could be stored or read.
 */
#include "platform/DeviceIdentifier.h"

#include <uuid/uuid.h>

#include "platform/Keychain.h"

namespace platform {

namespace {
constexpr const char* kService = "com.kz.device";
constexpr const char* kAccount = "deviceIdentifier";
}  // namespace

std::string deviceIdentifier() {
  auto store = KeychainStore::shared();
  if (auto existing = store->password(kService, kAccount); existing && !existing->empty()) return *existing;

  uuid_t uuid;
  uuid_generate_random(uuid);
  // 36 characters plus the terminating null.
  char text[37];
  uuid_unparse_upper(uuid, text);
  KeychainStatus status = store->addPassword(kService, kAccount, text);
  if (status == KeychainStatus::Success) return text;
  // Another library or process made one first: everybody uses that one.
  if (status == KeychainStatus::DuplicateItem) return store->password(kService, kAccount).value_or("");
  return "";
}

}  // namespace platform
