#pragma once
// mosquitto with the vendor-broker plugin, over the cloud emulator's records: a SQLite file that
// the emulator writes (or this helper, through the emulator's own record store) and the plugin reads.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "CloudRecords.h"
#include "Mosquitto.h"

namespace kzdevtest {

class VendorBroker {
 public:
  // dbPath: the records of a running emulator; empty: a file of this broker's own.
  explicit VendorBroker(const std::filesystem::path& dir, std::filesystem::path dbPath = {})
      : dbPath_(dbPath.empty() ? dir / "cloud.sqlite" : std::move(dbPath)) {
    std::filesystem::create_directories(dir);
    records_ = std::make_unique<kzcloud::CloudRecords>(dbPath_.string());
    kztest::Mosquitto::Options options;
    options.extraConfig = "plugin " + std::string(KZ_BINARY_DIR) + "/tools/broker-plugin/kz_broker_plugin.so\n" +
                          "plugin_opt_db_path " + dbPath_.string() + "\n" + "set_tcp_nodelay true\n";
    broker_ = std::make_unique<kztest::Mosquitto>(dir / "broker", options);
    try {
      broker_->start();
    } catch (...) {
      std::ifstream in(broker_->logFile());
      std::cerr << in.rdbuf();  // why the broker would not start
      throw;
    }
  }
  void addToken(const std::string& token, const std::string& uid) { records_->addUser({uid, token, uid}); }
  void addDevice(const std::string& id, const std::string& uid, const std::string& secret) {
    records_->putDevice({id, "1001", "", uid, id});
    records_->setDeviceSecret(id, secret);
  }
  kzcloud::CloudRecords& records() { return *records_; }
  kztest::Mosquitto& mosquitto() { return *broker_; }
  // The certificate that the self-signed listener presents, as DER in a file.
  std::string writeDer(const platform::Bytes& der, const std::string& name) const {
    auto path = dbPath_.parent_path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), std::streamsize(der.size()));
    return path.string();
  }

 private:
  std::filesystem::path dbPath_;
  std::unique_ptr<kzcloud::CloudRecords> records_;
  std::unique_ptr<kztest::Mosquitto> broker_;
};

}  // namespace kzdevtest
