/*
 * Sets up a local demo system in one work folder: a cloud emulator, a mosquitto broker with TLS,
 * and simulated devices. startCloud() comes first, since it chooses both ports and makes the
 * folder where the broker's plugin looks for its database. startBroker() then makes the
 * certificates, whose CA file startDevice() and startGateway() pass on. Each start method answers
 * an empty string on success, else a message for the user. The processes live in members, and
 * stop() ends them in reverse order of dependence.
 */
#include "KzDemoPeers.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/Directories.h"
#include "platform/Settings.h"

#ifndef KZ_INSTALL_LIBDIR
// Used when the build does not name its library folder; program() joins it to the folder above
// bin.
#define KZ_INSTALL_LIBDIR "lib"
#endif

namespace fs = std::filesystem;

namespace kz {

namespace {
// Mode 0600, because these files carry keys, tokens and device secrets.
bool writePrivate(const fs::path& file, const std::string& text) {
  return platform::writeFileAtomically(file, text, 0600);
}
}  // namespace

// keep_ is handed to each peer's start() as `outliveKz`, so it decides whether the peers survive
// the end of kz.
DemoPeers::DemoPeers(fs::path workDir, bool keep) : workDir_(std::move(workDir)), keep_(keep) {}

fs::path DemoPeers::program(const std::string& name) {
  // The setting wins without an existence check, so a wrong folder shows up as a "not installed"
  // message from the caller, with the path that was tried.
  if (auto dir = platform::Settings::shared().get("KZ_TOOLS_DIR"); dir && !dir->empty()) return fs::path(*dir) / name;
  std::error_code ec;
  // For /opt/kz/bin/kz this gives /opt/kz/bin, so the plugin is looked for there and then under
  // /opt/kz/lib.
  const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
  // Installed: kz and the two programs in bin/, the broker plugin in lib/ beside it.
  for (const fs::path& candidate :
       {bin / name, bin.parent_path() / KZ_INSTALL_LIBDIR / name, bin.parent_path() / "lib" / name})
    if (fs::exists(candidate, ec)) return candidate;
#ifdef KZ_BUILD_TREE_TOOLS
  // Not installed: where the build tree made them.
  static const std::pair<const char*, const char*> kBuilt[] = {{"kz-cloud", KZ_CLOUD_PROGRAM},
                                                               {"kz-device-sim", KZ_DEVICE_SIM_PROGRAM},
                                                               {"kz_broker_plugin.so", KZ_BROKER_PLUGIN}};
  for (auto [n, path] : kBuilt)
    if (name == n && fs::exists(path, ec)) return path;
#endif
  // Nothing was found: this path does not exist either, but it gives the caller something to name
  // in its error.
  return bin / name;
}

// Gives only the last non-empty line, with ": " in front so that it can follow a message directly.
// An empty or unreadable log adds nothing.
std::string DemoPeers::lastLines(const fs::path& log) const {
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last.empty() ? "" : ": " + last;
}

// Started as root, mosquitto drops to its own user (it never runs as root here). That user
// gets group access to what it reads: the work folder (to pass through), the cloud's records
// and the broker's folder; other users still get nothing.
std::optional<std::pair<uid_t, gid_t>> DemoPeers::brokerAccount() {
  // Empty has two meanings: kz is not root and needs no other account, or it is root and there is
  // no mosquitto user. startBroker() tells them apart with geteuid().
  if (::geteuid() != 0) return std::nullopt;
  passwd entry{};
  passwd* pw = nullptr;
  // Holds the strings that the entry points to. Only the two numbers leave this function, so the
  // buffer may go with it.
  std::vector<char> buffer(16384);
  if (::getpwnam_r("mosquitto", &entry, buffer.data(), buffer.size(), &pw) != 0 || !pw) return std::nullopt;
  return std::make_pair(pw->pw_uid, pw->pw_gid);
}

std::string DemoPeers::startCloud(const DemoIdentity& id) {
  // Makes the work folder too, as the parent. A failure throws instead of coming back as a
  // message.
  fs::create_directories(workDir_ / "cloud");
  // Mode 0710 lets the group pass through the work folder without listing it; 02750 lets it list
  // and enter the cloud folder but not write there.
  if (auto account = brokerAccount()) {
    // New files of the records (the database and its WAL files) take the group of the folder.
    if (::chown(workDir_.c_str(), 0, account->second) != 0 || ::chmod(workDir_.c_str(), 0710) != 0 ||
        ::chown((workDir_ / "cloud").c_str(), 0, account->second) != 0 ||
        ::chmod((workDir_ / "cloud").c_str(), 02750) != 0)
      return "cannot give the broker's user access to the records";
  }
  // Both ports are chosen now, because the cloud is told the broker's address on its command line
  // before the broker exists. startBroker() must listen on this same port.
  brokerPort_ = freePort();
  cloudPort_ = freePort();
  // DEVICE_ID:SECRET:PRODUCT_ID:MAC:OWNER_UID[:NAME[:GATEWAY_ID]], one a line; the sensor is
  // bindable through the gateway.
  std::string devices = id.deviceId + ":" + id.deviceSecret + ":" + id.productId + ":" + id.mac + ":" +
                        (id.deviceBound ? id.uid : "") + "\n" + id.gatewayId + ":" + id.gatewaySecret + ":" +
                        id.gatewayProductId + ":" + id.gatewayMac + ":" + (id.emptyHome ? "" : id.uid) + "\n" +
                        id.sensorId + ":" + id.sensorSecret + ":" + id.sensorProductId + ":" + id.sensorMac +
                        "::" + id.sensorId + ":" + id.gatewayId + "\n";
  // With emptyHome these devices are left out and the gateway's owner field is blank. The sensor's
  // owner is blank in any case: its line reads ID:SECRET:PRODUCT:MAC::ID:GATEWAY, with its own id
  // as the name.
  for (const auto& d : id.homeDevices)
    if (!id.emptyHome)
      devices +=
          d.id + ":" + d.secret + ":" + id.homeDeviceProductId + ":" + d.mac + ":" + id.uid + ":" + d.name + "\n";
  // The command line below carries only the paths of these files, since arguments can be seen in
  // the process list.
  if (!writePrivate(workDir_ / "apps.txt", id.appId + ":" + id.appKey + "\n") ||
      !writePrivate(workDir_ / "users.txt", id.uid + ":" + id.token + ":Demo user\n") ||
      !writePrivate(workDir_ / "devices.txt", devices))
    return "cannot write the cloud's record files";
  auto exe = program("kz-cloud");
  if (!fs::exists(exe)) return "kz-cloud is not installed beside kz (" + exe.string() + "; see KZ_TOOLS_DIR)";
  if (!cloud_.start(exe,
                    {"--dir", (workDir_ / "cloud").string(), "--port", std::to_string(cloudPort_), "--live",
                     "127.0.0.1:" + std::to_string(brokerPort_), "--persistent", "--apps-file",
                     (workDir_ / "apps.txt").string(), "--users-file", (workDir_ / "users.txt").string(),
                     "--devices-file", (workDir_ / "devices.txt").string(), "--request-log", cloudCallLog().string()},
                    {}, workDir_ / "cloud.log", keep_))
    return "cannot start " + exe.string();
  // Waiting here means that a device started later finds the cloud answering. Passing cloud_ ends
  // the 20 s wait early if it exits.
  if (!waitForPort(cloudPort_, 20, &cloud_))
    return "the cloud emulator did not open its port" + lastLines(workDir_ / "cloud.log") + " (see cloud.log)";
  return "";
}

std::string DemoPeers::startBroker() {
  fs::path dir = workDir_ / "broker";
  fs::create_directories(dir);
  // A CA and a server certificate for 127.0.0.1; the kit pins the server certificate's key.
  auto log = workDir_ / "openssl.log";
  auto ext = dir / "server.ext";
  // The unnamed stream closes at the end of this statement, so the file is complete before openssl
  // reads it.
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  // The order matters, as each command reads what earlier ones wrote: CA, server key and request,
  // signed certificate, then its DER copy. The first failure skips the rest. -nodes leaves the
  // keys without a passphrase, so the broker can start unattended. The certificates last 2 days,
  // which also limits a demo that is kept running.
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

  // Opened before the ownership changes below, so that the configuration file already exists and
  // is handed over with the keys.
  std::ofstream conf(dir / "mosquitto.conf");
  if (auto account = brokerAccount()) {
    conf << "user mosquitto\n";
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
      if (::chown(entry.path().c_str(), account->first, account->second) != 0) return "cannot hand the broker its keys";
    // The iterator gives only what is inside the folder, so the folder itself needs its own chown.
    if (::chown(dir.c_str(), account->first, account->second) != 0) return "cannot hand the broker its folder";
  } else if (::geteuid() == 0) {
    return "mosquitto would run as root: there is no mosquitto user to run it as";
  }
  conf << "persistence false\n"
       << "log_dest stderr\n"
       << "per_listener_settings false\n"
       << "plugin " << program("kz_broker_plugin.so").string() << "\n"
       << "plugin_opt_db_path " << (workDir_ / "cloud" / "cloud.sqlite").string() << "\n"
       << "plugin_opt_message_log " << brokerMessageLog().string() << "\n"
       << "listener " << brokerPort_ << " 127.0.0.1\n"
       << "certfile " << (dir / "server.pem").string() << "\n"
       << "keyfile " << (dir / "server.key").string() << "\n"
       << "tls_version tlsv1.2\n";
  // Flushes the text to disk; mosquitto could otherwise read a file that is still partly in the
  // buffer.
  conf.close();
  const auto plugin = program("kz_broker_plugin.so");
  if (!fs::exists(plugin)) return "the broker plugin is not installed beside kz (" + plugin.string() + ")";
  if (!broker_.start("mosquitto", {"-c", (dir / "mosquitto.conf").string()}, {}, workDir_ / "broker.log", keep_))
    return "cannot start mosquitto (is it installed?)";
  // mosquitto that cannot load its plugin or keys exits at once: say so then, not after the wait.
  if (!waitForPort(brokerPort_, 20, &broker_)) {
    // Tells an exit from a time-out: a process that has been reaped still answers false here.
    if (!broker_.running())
      return "mosquitto exited at once" + lastLines(workDir_ / "broker.log") + " (see broker.log)";
    return "mosquitto did not open its port (see broker.log)";
  }
  return "";
}

// Needs the ports and the broker's CA file, so the cloud and broker must be up. An empty answer
// means that the process was started; nothing here waits for it to connect.
std::string DemoPeers::startDevice(const DemoIdentity& id) {
  if (!writePrivate(workDir_ / "device-secret.txt", id.deviceSecret + "\n")) return "cannot write the device secret";
  auto exe = program("kz-device-sim");
  if (!fs::exists(exe)) return "kz-device-sim is not installed beside kz (" + exe.string() + ")";
  if (!device_.start(exe,
                     {"--device-id", id.deviceId, "--product-id", id.productId, "--mac", id.mac, "--cloud-url",
                      cloudBaseURL(), "--cloud-ca", cloudCA().string(), "--broker-port", std::to_string(brokerPort_),
                      "--broker-ca", (workDir_ / "broker" / "ca.pem").string(), "--secret-file",
                      (workDir_ / "device-secret.txt").string(), "--control", id.deviceControl},
                     {}, workDir_ / "device.log", keep_))
    return "cannot start " + exe.string();
  return "";
}

// Runs the same program as startDevice(), but with --gateway naming the sensor and its product as
// ID:PRODUCT. It gets the broker's address and no cloud URL.
std::string DemoPeers::startGateway(const DemoIdentity& id) {
  if (!writePrivate(workDir_ / "gateway-secret.txt", id.gatewaySecret + "\n")) return "cannot write the gateway secret";
  auto exe = program("kz-device-sim");
  if (!fs::exists(exe)) return "kz-device-sim is not installed beside kz (" + exe.string() + ")";
  if (!gateway_.start(
          exe,
          {"--device-id", id.gatewayId, "--product-id", id.gatewayProductId, "--mac", id.gatewayMac, "--broker-port",
           std::to_string(brokerPort_), "--broker-ca", (workDir_ / "broker" / "ca.pem").string(), "--secret-file",
           (workDir_ / "gateway-secret.txt").string(), "--gateway", id.sensorId + ":" + id.sensorProductId},
          {}, workDir_ / "gateway.log", keep_))
    return "cannot start " + exe.string();
  return "";
}

// Clients go before the broker, and the broker before the cloud whose database it was given. Peers
// that were never started are skipped, and keep_ makes no difference here. Each stop may take
// about 3 s if a peer ignores SIGTERM.
void DemoPeers::stop() {
  gateway_.stop();
  device_.stop();
  broker_.stop();
  cloud_.stop();
}

}  // namespace kz
