#include "BrokerRecords.h"

#include <sqlite3.h>

namespace kzbroker {

namespace {
// The cloud emulator's tables (its schema; the broker only reads them): users(uid, token),
// devices(device_id, owner_uid) and device_secrets(device_id, secret_sha256). A device may hold
// a secret before the cloud knows anything else of it, so the secret leads the join.
constexpr const char* kTokenQuery = "SELECT uid FROM users WHERE token = ?1";
constexpr const char* kDeviceQuery =
    "SELECT IFNULL(d.owner_uid, ''), IFNULL(s.secret_sha256, '') FROM"
    " (SELECT ?1 AS id) AS k LEFT JOIN devices AS d ON d.device_id = k.id"
    " LEFT JOIN device_secrets AS s ON s.device_id = k.id"
    " WHERE d.device_id IS NOT NULL OR s.device_id IS NOT NULL";

std::string column(sqlite3_stmt* statement, int index) {
  const unsigned char* text = sqlite3_column_text(statement, index);
  return text ? reinterpret_cast<const char*>(text) : "";
}
}  // namespace

BrokerRecords::~BrokerRecords() {
  if (db_) sqlite3_close(db_);
}

bool BrokerRecords::open() {
  if (db_) return true;
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);  // the emulator writes while we read
  return true;
}

std::optional<std::string> BrokerRecords::uidForToken(const std::string& token) {
  if (token.empty() || !open()) return std::nullopt;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, kTokenQuery, -1, &statement, nullptr) != SQLITE_OK) return std::nullopt;
  sqlite3_bind_text(statement, 1, token.c_str(), static_cast<int>(token.size()), SQLITE_TRANSIENT);
  std::optional<std::string> uid;
  if (sqlite3_step(statement) == SQLITE_ROW) uid = column(statement, 0);
  sqlite3_finalize(statement);
  return uid;
}

std::optional<DeviceRecord> BrokerRecords::device(const std::string& deviceId) {
  if (deviceId.empty() || !open()) return std::nullopt;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, kDeviceQuery, -1, &statement, nullptr) != SQLITE_OK) return std::nullopt;
  sqlite3_bind_text(statement, 1, deviceId.c_str(), static_cast<int>(deviceId.size()), SQLITE_TRANSIENT);
  std::optional<DeviceRecord> record;
  if (sqlite3_step(statement) == SQLITE_ROW) record = DeviceRecord{column(statement, 0), column(statement, 1)};
  sqlite3_finalize(statement);
  return record;
}

}  // namespace kzbroker
