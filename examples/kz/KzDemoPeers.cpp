#include "KzDemoPeers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/Directories.h"
#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace kz {

namespace {
bool writePrivate(const fs::path& file, const std::string& text) {
  return platform::writeFileAtomically(file, text, 0600);
}
}  // namespace

DemoPeers::DemoPeers(fs::path workDir) : workDir_(std::move(workDir)) {}

fs::path DemoPeers::program(const std::string& name) const {
  // KZ_TOOLS_DIR names a folder with all the peers; else the build tree kz was made in;
  // else beside the kz program (an installed kit).
  if (auto dir = platform::Settings::shared().get("KZ_TOOLS_DIR"); dir && !dir->empty()) return fs::path(*dir) / name;
#ifdef KZ_BUILD_TREE_TOOLS
  static const std::pair<const char*, const char*> kBuilt[] = {{"kz-cloud", KZ_CLOUD_PROGRAM},
                                                               {"kz-device-sim", KZ_DEVICE_SIM_PROGRAM},
                                                               {"kz_broker_plugin.so", KZ_BROKER_PLUGIN}};
  for (auto [n, path] : kBuilt)
    if (name == n && fs::exists(path)) return path;
#endif
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / name;
}

std::string DemoPeers::startCloud(const DemoIdentity& id) {
  fs::create_directories(workDir_ / "cloud");
  brokerPort_ = freePort();
  cloudPort_ = freePort();
  if (!writePrivate(workDir_ / "apps.txt", id.appId + ":" + id.appKey + "\n") ||
      !writePrivate(workDir_ / "users.txt", id.uid + ":" + id.token + ":Demo user\n") ||
      !writePrivate(workDir_ / "devices.txt",
                    id.deviceId + ":" + id.deviceSecret + ":" + id.productId + ":" + id.mac + "\n"))
    return "cannot write the cloud's record files";
  auto exe = program("kz-cloud");
  if (!cloud_.start(
          exe,
          {"--dir", (workDir_ / "cloud").string(), "--port", std::to_string(cloudPort_), "--live",
           "127.0.0.1:" + std::to_string(brokerPort_), "--persistent", "--apps-file", (workDir_ / "apps.txt").string(),
           "--users-file", (workDir_ / "users.txt").string(), "--devices-file", (workDir_ / "devices.txt").string()},
          {}, workDir_ / "cloud.log"))
    return "cannot start " + exe.string();
  if (!waitForPort(cloudPort_, 20)) return "the cloud emulator did not open its port (see cloud.log)";
  return "";
}

std::string DemoPeers::startBroker() {
  fs::path dir = workDir_ / "broker";
  fs::create_directories(dir);
  // A CA and a server certificate for 127.0.0.1; the kit pins the server certificate's key.
  auto log = workDir_ / "openssl.log";
  auto ext = dir / "server.ext";
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  bool ok =
      runToCompletion("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=kz demo CA",
                       "-keyout", (dir / "ca.key").string(), "-out", (dir / "ca.pem").string()},
                      log) &&
      runToCompletion("openssl",
                      {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                       (dir / "server.key").string(), "-out", (dir / "server.csr").string()},
                      log) &&
      runToCompletion("openssl",
                      {"x509", "-req", "-in", (dir / "server.csr").string(), "-CA", (dir / "ca.pem").string(), "-CAkey",
                       (dir / "ca.key").string(), "-CAcreateserial", "-days", "2", "-extfile", ext.string(), "-out",
                       (dir / "server.pem").string()},
                      log) &&
      runToCompletion(
          "openssl",
          {"x509", "-in", (dir / "server.pem").string(), "-outform", "DER", "-out", brokerCertDER().string()}, log);
  if (!ok) return "cannot make the broker's certificates (see openssl.log)";

  std::ofstream conf(dir / "mosquitto.conf");
  if (::geteuid() == 0) conf << "user root\n";  // keeps access to the private work folder
  conf << "persistence false\n"
       << "log_dest stderr\n"
       << "per_listener_settings false\n"
       << "plugin " << program("kz_broker_plugin.so").string() << "\n"
       << "plugin_opt_db_path " << (workDir_ / "cloud" / "cloud.sqlite").string() << "\n"
       << "listener " << brokerPort_ << " 127.0.0.1\n"
       << "certfile " << (dir / "server.pem").string() << "\n"
       << "keyfile " << (dir / "server.key").string() << "\n"
       << "tls_version tlsv1.2\n";
  conf.close();
  if (!broker_.start("mosquitto", {"-c", (dir / "mosquitto.conf").string()}, {}, workDir_ / "broker.log"))
    return "cannot start mosquitto";
  if (!waitForPort(brokerPort_, 20)) return "mosquitto did not open its port (see broker.log)";
  return "";
}

std::string DemoPeers::startDevice(const DemoIdentity& id) {
  if (!writePrivate(workDir_ / "device-secret.txt", id.deviceSecret + "\n")) return "cannot write the device secret";
  auto exe = program("kz-device-sim");
  if (!device_.start(
          exe,
          {"--device-id", id.deviceId, "--product-id", id.productId, "--mac", id.mac, "--cloud-url", cloudBaseURL(),
           "--cloud-ca", cloudCA().string(), "--broker-port", std::to_string(brokerPort_), "--broker-ca",
           (workDir_ / "broker" / "ca.pem").string(), "--secret-file", (workDir_ / "device-secret.txt").string()},
          {}, workDir_ / "device.log"))
    return "cannot start " + exe.string();
  return "";
}

void DemoPeers::stop() {
  device_.stop();
  broker_.stop();
  cloud_.stop();
}

}  // namespace kz
