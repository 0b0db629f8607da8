// kz-cloud: the cloud emulator as a program, for the demo and for trying the kit by hand.
//   kz-cloud --dir DIR [--port N] [--live HOST:PORT] [--persistent]
//            [--apps-file FILE] [--users-file FILE] [--devices-file FILE]
//   --dir DIR            certificates (ca.pem, ...) and, with --persistent, the records DIR/cloud.sqlite
//   --port N             HTTPS port on 127.0.0.1 (default: any free port)
//   --live HOST:PORT     the broker address that "client/config" hands out
//   --persistent         records in DIR/cloud.sqlite (the broker plugin's plugin_opt_db_path), else in memory
//   --apps-file FILE     one application a line: ID:KEY
//   --users-file FILE    one user a line: UID:TOKEN[:NAME]
//   --request-log FILE   appends one JSON line per request: time, functionId and params, with the
//                        values of tokens, keys, signatures, passwords and check codes left out
//   --devices-file FILE  one device a line:
//                        DEVICE_ID:SECRET[:PRODUCT_ID[:MAC[:OWNER_UID[:NAME[:GATEWAY_ID]]]]] (the broker
//                        checks the device's login against the secret's digest; without an owner the
//                        device is unbound until bound; without a name it is called by its id; a
//                        ZigBee sub-device names the gateway through which its owner may bind it)
// Keys, tokens and secrets come from files (mode 0600 is wise), never from the command line, where
// every user of the machine can read them. --app ID:KEY and --user UID:TOKEN[:NAME] remain for trials.
// Prints "base-url URL", "ca-file PATH" and, with --persistent, "records PATH", then serves until
// SIGINT or SIGTERM.
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "BindingFunctions.h"
#include "CloudEmulator.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(line.substr(start, colon - start));
  parts.push_back(line.substr(start));
  return parts;
}

// Non-empty, non-comment lines of a file, split at ':'; false when the file cannot be read.
bool readLines(const std::string& path, std::vector<std::vector<std::string>>& out) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line[0] != '#') out.push_back(split(line));
  }
  return true;
}

// Values never written to the request log.
bool isSecretName(const std::string& name) {
  std::string lower;
  for (unsigned char c : name)
    if (std::isalnum(c)) lower += static_cast<char>(std::tolower(c));
  for (const char* word : {"token", "sign", "key", "secret", "pwd", "password", "checkcode"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

struct DeviceLine {
  std::string id, secret, productId, mac, owner, name, gateway;
};
}  // namespace

int main(int argc, char** argv) {
  kzcloud::CloudEmulator::Options options;
  options.directory = "kz-cloud";
  options.keepAliveSeconds = 5;
  std::vector<std::pair<std::string, std::string>> apps;
  std::vector<kzcloud::UserRecord> users;
  std::vector<DeviceLine> devices;
  std::string requestLog;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--dir") {
      options.directory = next();
    } else if (arg == "--port") {
      options.port = std::atoi(next().c_str());
    } else if (arg == "--live") {
      options.liveServerUrl = next();
    } else if (arg == "--request-log") {
      requestLog = next();
    } else if (arg == "--persistent") {
      options.persistentRecords = true;
    } else if (arg == "--apps-file" || arg == "--users-file" || arg == "--devices-file") {
      std::vector<std::vector<std::string>> lines;
      const std::string path = next();
      if (!readLines(path, lines)) return std::fprintf(stderr, "kz-cloud: cannot read %s\n", path.c_str()), 2;
      for (auto& f : lines) {
        if (f.size() < 2 || f[0].empty() || f[1].empty())
          return std::fprintf(stderr, "kz-cloud: a line of %s lacks its two first fields\n", path.c_str()), 2;
        if (arg == "--apps-file") apps.emplace_back(f[0], f[1]);
        if (arg == "--users-file") users.push_back({f[0], f[1], f.size() > 2 ? f[2] : ""});
        if (arg == "--devices-file")
          devices.push_back({f[0], f[1], f.size() > 2 ? f[2] : "1001", f.size() > 3 ? f[3] : "",
                             f.size() > 4 ? f[4] : "", f.size() > 5 ? f[5] : "", f.size() > 6 ? f[6] : ""});
      }
    } else if (arg == "--app") {
      std::string v = next();
      auto colon = v.find(':');
      if (colon == std::string::npos) return std::fprintf(stderr, "--app wants ID:KEY\n"), 2;
      apps.emplace_back(v.substr(0, colon), v.substr(colon + 1));
    } else if (arg == "--user") {
      std::string v = next();
      auto a = v.find(':');
      if (a == std::string::npos) return std::fprintf(stderr, "--user wants UID:TOKEN[:NAME]\n"), 2;
      auto b = v.find(':', a + 1);
      users.push_back({v.substr(0, a), v.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1),
                       b == std::string::npos ? "" : v.substr(b + 1)});
    } else {
      std::fprintf(stderr,
                   "usage: kz-cloud --dir DIR [--port N] [--live HOST:PORT] [--persistent] [--apps-file FILE] "
                   "[--users-file FILE] [--devices-file FILE] [--request-log FILE]\n");
      return 2;
    }
  }
  std::unique_ptr<std::ofstream> log;
  if (!requestLog.empty()) {
    log = std::make_unique<std::ofstream>(requestLog, std::ios::app);
    if (!*log) return std::fprintf(stderr, "kz-cloud: cannot write %s\n", requestLog.c_str()), 2;
    options.onRequest = [out = log.get()](const kzcloud::CloudRequest& request) {
      nlohmann::json params = nlohmann::json::object();
      for (const auto& [name, value] : request.params) params[name] = isSecretName(name) ? "***" : value;
      nlohmann::json line = {{"time", std::time(nullptr)}, {"functionId", request.functionId}, {"params", params}};
      *out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
    };
  }
  kzcloud::CloudEmulator cloud(options);
  for (const auto& [id, key] : apps) cloud.records().addApp(id, key);
  for (const auto& user : users) cloud.records().addUser(user);
  for (const auto& d : devices) {
    auto record = cloud.records().device(d.id).value_or(kzcloud::DeviceRecord{d.id, d.productId, d.mac, "", d.id});
    if (!d.owner.empty()) record.ownerUid = d.owner;
    if (!d.name.empty()) record.name = d.name;
    if (!d.gateway.empty()) record.extra[kzcloud::kGatewayIdField] = d.gateway;
    cloud.records().putDevice(record);
    cloud.records().setDeviceSecret(d.id, d.secret);
  }
  if (!cloud.start()) {
    std::fprintf(stderr, "kz-cloud: cannot start\n");
    return 1;
  }
  std::printf("base-url %s\nca-file %s\n", cloud.baseURL().c_str(), cloud.caFile().c_str());
  if (options.persistentRecords) std::printf("records %s\n", (options.directory / "cloud.sqlite").c_str());
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!gStop) pause();
  cloud.stop();
  return 0;
}
