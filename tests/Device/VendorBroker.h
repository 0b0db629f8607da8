/*
 * Runs a real broker against a database that the test fills row by row. The constructor creates
 * the tables and sets the file mode before it starts the broker, whose configuration carries the
 * database's path. The add methods then insert through exec, which opens a connection for each
 * call and closes it after success. The broker's own files, the database and the DER files all lie
 * under one directory.
 */
#pragma once
// mosquitto with the vendor-broker plugin, over the cloud's records (a SQLite file with the
// tables the plugin reads: tokens and devices).
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "Mosquitto.h"

namespace kzdevtest {

class VendorBroker {
 public:
  explicit VendorBroker(const std::filesystem::path& dir) : dbPath_(dir / "cloud.sqlite") {
    std::filesystem::create_directories(dir);
    // Without IF NOT EXISTS, a directory that already holds a database fails here, so each
    // instance needs a fresh one.
    exec("CREATE TABLE tokens(token TEXT PRIMARY KEY, uid TEXT);"
         "CREATE TABLE devices(device_id TEXT PRIMARY KEY, uid TEXT, secret TEXT);");
    // The file must exist by now. A broker under another account can read it; only the owner
    // writes.
    std::filesystem::permissions(dbPath_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    kztest::Mosquitto::Options options;
    options.extraConfig = "plugin " + std::string(KZ_BINARY_DIR) + "/tools/broker-plugin/kz_broker_plugin.so\n" +
                          "plugin_opt_db_path " + dbPath_.string() + "\n";
    broker_ = std::make_unique<kztest::Mosquitto>(dir / "broker", options);
    try {
      broker_->start();
    } catch (...) {
      // A throwing constructor leaves the caller no object to ask for the log, so it is printed
      // here.
      std::ifstream in(broker_->logFile());
      std::cerr << in.rdbuf();  // why the broker would not start
      throw;
    }
  }
  void addToken(const std::string& token, const std::string& uid) {
    exec("INSERT INTO tokens VALUES('" + token + "','" + uid + "');");
  }
  void addDevice(const std::string& id, const std::string& uid, const std::string& secret) {
    exec("INSERT INTO devices VALUES('" + id + "','" + uid + "','" + secret + "');");
  }
  kztest::Mosquitto& mosquitto() { return *broker_; }
  // The certificate that the self-signed listener presents, as DER in a file.
  std::string writeDer(const platform::Bytes& der, const std::string& name) const {
    auto path = dbPath_.parent_path() / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), std::streamsize(der.size()));
    return path.string();
  }

 private:
  // Test-owned literals only.
  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    // ASSERT_EQ needs a void function and returns from this one only; the caller runs on after a
    // recorded failure.
    ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  }
  std::filesystem::path dbPath_;
  std::unique_ptr<kztest::Mosquitto> broker_;
};

}  // namespace kzdevtest
