#pragma once
// The emulator's records in SQLite: applications, issued clients, users with their tokens and
// devices. Every statement is prepared; the store is safe to use from the server's threads.
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kzcloud {

struct ClientRecord {
  std::string clientId;
  std::string clientKey;
  std::string appId;
};

struct UserRecord {
  std::string uid;
  std::string token;
  std::string name;
};

struct DeviceRecord {
  std::string deviceId;
  std::string productId;
  std::string mac;
  std::string ownerUid;  // "" while unbound
  std::string name;
  nlohmann::json extra = nlohmann::json::object();  // any further fields of the device
};

class CloudRecords {
 public:
  // ":memory:" or a file path (WAL).
  explicit CloudRecords(const std::string& path);
  ~CloudRecords();
  CloudRecords(const CloudRecords&) = delete;
  CloudRecords& operator=(const CloudRecords&) = delete;
  bool isOpen() const { return db_ != nullptr; }

  void addApp(const std::string& appId, const std::string& appKey);
  std::optional<std::string> appKey(const std::string& appId);

  // A new client id and key for the application.
  ClientRecord issueClient(const std::string& appId);
  std::optional<ClientRecord> client(const std::string& clientId);

  void addUser(const UserRecord& user);
  std::optional<UserRecord> userForToken(const std::string& token);
  void removeUser(const std::string& uid);

  void putDevice(const DeviceRecord& device);
  std::optional<DeviceRecord> device(const std::string& deviceId);
  std::vector<DeviceRecord> devicesOf(const std::string& ownerUid);

  // A device's broker secret, kept as its SHA-256 (lower-case hex) in device_secrets, the
  // table the broker plugin checks device logins against.
  void setDeviceSecret(const std::string& deviceId, const std::string& secret);
  bool deviceSecretMatches(const std::string& deviceId, const std::string& secret);

  // For handlers added later: runs a statement with text parameters, returns rows of text.
  std::vector<std::vector<std::string>> query(const std::string& sql, const std::vector<std::string>& parameters);

 private:
  sqlite3_stmt* prepare(const char* sql);
  std::recursive_mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace kzcloud
