#pragma once
// What the vendor broker knows from the cloud's records: which user a login token belongs
// to, and which user owns a device and the digest of its broker secret. Read-only over SQLite.
#include <optional>
#include <string>

struct sqlite3;

namespace kzbroker {

struct DeviceRecord {
  std::string ownerUid;      // empty while the device is not bound
  std::string secretSha256;  // lower-case hex; empty when the device has no secret
};

class BrokerRecords {
 public:
  explicit BrokerRecords(std::string path) : path_(std::move(path)) {}
  ~BrokerRecords();
  BrokerRecords(const BrokerRecords&) = delete;
  BrokerRecords& operator=(const BrokerRecords&) = delete;

  std::optional<std::string> uidForToken(const std::string& token);
  std::optional<DeviceRecord> device(const std::string& deviceId);

 private:
  bool open();
  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace kzbroker
