/*
 * Keeps apps, clients, users, devices and digests of device secrets in one SQLite database behind
 * a shared connection. A record method takes the mutex, has prepare() compile its SQL, and lets a
 * local Statement bind, step and finalize it, so results are copied out as strings before the
 * statement ends. query() gives other code the same path for tables of its own. If the database
 * can't be opened, the handle stays null, no statement compiles, and reads come back empty.
 */
#include "CloudRecords.h"

#include <openssl/rand.h>

#include <memory>

#include "KzToolDigest.h"
#include "platform/JsonLimits.h"

namespace kzcloud {

namespace {

// Owns one prepared statement and finalizes it on scope exit. stmt may be null after a failed
// prepare; SQLite then refuses binds and steps with an error code, and finalizing null does
// nothing.
struct Statement {
  sqlite3_stmt* stmt;
  ~Statement() { sqlite3_finalize(stmt); }
  Statement& bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes. putDevice() depends on that: the string from
    // extra.dump() is gone by the time step() runs in the next statement.
    sqlite3_bind_text(stmt, index, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // True means a row is ready to read. A finished write and an error both give false, so callers
  // can't tell them apart here.
  bool step() { return sqlite3_step(stmt) == SQLITE_ROW; }
  std::string text(int column) {
    auto* p = sqlite3_column_text(stmt, column);
    // SQL NULL becomes an empty string. The byte count is passed so that text with an embedded
    // zero byte isn't cut short.
    return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt, column))) : "";
  }
};

std::string randomHex(size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  RAND_bytes(buffer.data(), int(bytes));
  return kztools::hexString(buffer.data(), buffer.size());
}

}  // namespace

CloudRecords::CloudRecords(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it has to be closed too.
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  const char* schema =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE IF NOT EXISTS apps (app_id TEXT PRIMARY KEY, app_key TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS clients (client_id TEXT PRIMARY KEY, client_key TEXT NOT NULL, app_id TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS users (uid TEXT PRIMARY KEY, token TEXT UNIQUE NOT NULL, name TEXT NOT NULL DEFAULT "
      "'');"
      "CREATE TABLE IF NOT EXISTS devices (device_id TEXT PRIMARY KEY, product_id TEXT NOT NULL DEFAULT '',"
      " mac TEXT NOT NULL DEFAULT '', owner_uid TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '',"
      " extra TEXT NOT NULL DEFAULT '{}');"
      // The broker checks a device's login against this digest; the secret itself is never stored.
      "CREATE TABLE IF NOT EXISTS device_secrets (device_id TEXT PRIMARY KEY, secret_sha256 TEXT NOT NULL);";
  sqlite3_exec(db_, schema, nullptr, nullptr, nullptr);
}

CloudRecords::~CloudRecords() {
  // sqlite3_close() refuses while statements are open; none are, because each Statement is local
  // to a method.
  if (db_) sqlite3_close(db_);
}

// Takes no lock itself, so callers hold mutex_ already. Returns null when there is no database or
// the SQL doesn't compile.
sqlite3_stmt* CloudRecords::prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (db_) sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  return stmt;
}

void CloudRecords::addApp(const std::string& appId, const std::string& appKey) {
  std::lock_guard lock(mutex_);
  // Declared after the lock, so the statement is finalized before the mutex is released. The other
  // methods keep this order too.
  Statement s{prepare("INSERT OR REPLACE INTO apps (app_id, app_key) VALUES (?1, ?2)")};
  s.bind(1, appId).bind(2, appKey).step();
}

std::optional<std::string> CloudRecords::appKey(const std::string& appId) {
  std::lock_guard lock(mutex_);
  Statement s{prepare("SELECT app_key FROM apps WHERE app_id = ?1")};
  if (!s.bind(1, appId).step()) return std::nullopt;
  return s.text(0);
}

ClientRecord CloudRecords::issueClient(const std::string& appId) {
  std::lock_guard lock(mutex_);
  ClientRecord client{"c" + randomHex(8), randomHex(16), appId};
  Statement s{prepare("INSERT INTO clients (client_id, client_key, app_id) VALUES (?1, ?2, ?3)")};
  s.bind(1, client.clientId).bind(2, client.clientKey).bind(3, appId).step();
  return client;
}

std::optional<ClientRecord> CloudRecords::client(const std::string& clientId) {
  std::lock_guard lock(mutex_);
  Statement s{prepare("SELECT client_id, client_key, app_id FROM clients WHERE client_id = ?1")};
  if (!s.bind(1, clientId).step()) return std::nullopt;
  return ClientRecord{s.text(0), s.text(1), s.text(2)};
}

void CloudRecords::addUser(const UserRecord& user) {
  std::lock_guard lock(mutex_);
  // REPLACE acts on the unique token as well as on uid: storing a token that another user holds
  // deletes that user's row.
  Statement s{prepare("INSERT OR REPLACE INTO users (uid, token, name) VALUES (?1, ?2, ?3)")};
  s.bind(1, user.uid).bind(2, user.token).bind(3, user.name).step();
}

std::optional<UserRecord> CloudRecords::userForToken(const std::string& token) {
  // An empty token matches nobody, even if a user was stored with one.
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  Statement s{prepare("SELECT uid, token, name FROM users WHERE token = ?1")};
  if (!s.bind(1, token).step()) return std::nullopt;
  return UserRecord{s.text(0), s.text(1), s.text(2)};
}

void CloudRecords::removeUser(const std::string& uid) {
  std::lock_guard lock(mutex_);
  Statement s{prepare("DELETE FROM users WHERE uid = ?1")};
  s.bind(1, uid).step();
}

void CloudRecords::putDevice(const DeviceRecord& d) {
  std::lock_guard lock(mutex_);
  // The whole row is replaced, so a caller that changes one field must start from the stored
  // record or lose the others.
  Statement s{
      prepare("INSERT OR REPLACE INTO devices (device_id, product_id, mac, owner_uid, name, extra)"
              " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")};
  s.bind(1, d.deviceId).bind(2, d.productId).bind(3, d.mac).bind(4, d.ownerUid).bind(5, d.name).bind(6, d.extra.dump());
  s.step();
}

namespace {
// Needs a current row whose columns are in the order used by device() and devicesOf(), which is
// also the order of the record's first five fields.
DeviceRecord readDevice(Statement& s) {
  DeviceRecord d{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)};
  d.extra = platform::parseJsonBounded(s.text(5));
  // Text that doesn't parse, or parses to something like a list, becomes an empty object, because
  // users of extra look up keys in it.
  if (!d.extra.is_object()) d.extra = nlohmann::json::object();
  return d;
}
}  // namespace

std::optional<DeviceRecord> CloudRecords::device(const std::string& deviceId) {
  std::lock_guard lock(mutex_);
  Statement s{prepare("SELECT device_id, product_id, mac, owner_uid, name, extra FROM devices WHERE device_id = ?1")};
  if (!s.bind(1, deviceId).step()) return std::nullopt;
  return readDevice(s);
}

std::vector<DeviceRecord> CloudRecords::devicesOf(const std::string& ownerUid) {
  std::lock_guard lock(mutex_);
  Statement s{
      prepare("SELECT device_id, product_id, mac, owner_uid, name, extra FROM devices"
              " WHERE owner_uid = ?1 ORDER BY device_id")};
  s.bind(1, ownerUid);
  std::vector<DeviceRecord> out;
  while (s.step()) out.push_back(readDevice(s));
  return out;
}

void CloudRecords::setDeviceSecret(const std::string& deviceId, const std::string& secret) {
  std::lock_guard lock(mutex_);
  Statement s{prepare("INSERT OR REPLACE INTO device_secrets (device_id, secret_sha256) VALUES (?1, ?2)")};
  s.bind(1, deviceId).bind(2, kztools::secretDigest(secret)).step();
}

bool CloudRecords::deviceSecretMatches(const std::string& deviceId, const std::string& secret) {
  if (secret.empty()) return false;
  std::string stored;
  {
    // The lock covers just the read; hashing and comparing work on a copy.
    std::lock_guard lock(mutex_);
    Statement s{prepare("SELECT secret_sha256 FROM device_secrets WHERE device_id = ?1")};
    if (!s.bind(1, deviceId).step()) return false;
    stored = s.text(0);
  }
  const std::string given = kztools::secretDigest(secret);
  // Differences are gathered over the full common length instead of stopping at the first, so the
  // time taken doesn't show where a mismatch lies. Unequal lengths start at 1 and can't match.
  unsigned char diff = stored.size() == given.size() ? 0 : 1;
  for (size_t i = 0; i < stored.size() && i < given.size(); ++i)
    diff |= static_cast<unsigned char>(stored[i] ^ given[i]);
  return diff == 0;
}

std::vector<std::vector<std::string>> CloudRecords::query(const std::string& sql,
                                                          const std::vector<std::string>& parameters) {
  // Takes the mutex, so it must not be called from a method that already holds it.
  std::lock_guard lock(mutex_);
  Statement s{prepare(sql.c_str())};
  std::vector<std::vector<std::string>> rows;
  // SQL that fails to compile gives the same empty result as a query without rows.
  if (!s.stmt) return rows;
  // SQLite numbers parameters from 1, so parameters[0] fills ?1. Values are bound as text, and a
  // column of INTEGER affinity converts numeric text.
  for (size_t i = 0; i < parameters.size(); ++i) s.bind(int(i + 1), parameters[i]);
  while (s.step()) {
    const int columns = sqlite3_column_count(s.stmt);
    std::vector<std::string> row;
    row.reserve(size_t(columns));
    for (int c = 0; c < columns; ++c) row.push_back(s.text(c));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kzcloud
