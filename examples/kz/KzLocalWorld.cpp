/*
 * Builds and tears down the loopback world in which the kit talks to local peers. Preparation
 * settles the network first, then makes the work folder, its janitor, the identity and the peers
 * object. The caller runs the start steps and then points the kit at the peers, which supply the
 * base URL and certificate paths. At the end, finish stops the peers and deletes the folder; if kz
 * dies before that, the janitor process does the deleting.
 */
#include "KzLocalWorld.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "KzChildProcess.h"
#include "KzSession.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace kz {

namespace {

// Moves this process into a network namespace of its own with only loopback up.
bool enterPrivateNetwork() {
  // A new network namespace starts with loopback down, so it must be brought up before local peers
  // can be reached. Child processes started later inherit the namespace.
  if (::unshare(CLONE_NEWNET) != 0) return false;
  return runToCompletion("ip", {"link", "set", "lo", "up"}, "/dev/null");
}

}  // namespace

std::string randomHex(size_t bytes) {
  std::random_device device;
  platform::Bytes random(bytes);
  for (auto& b : random) b = static_cast<uint8_t>(device() & 0xff);
  return platform::hexString(random);
}

// Forks a child that blocks reading a pipe whose write end this process holds. However this
// process ends, the kernel closes that end, the read returns 0 and the child removes the folder.
WorkFolderJanitor::WorkFolderJanitor(const fs::path& folder) {
  int fds[2];
  // Close-on-exec stops programs started later from holding the write end open, which would hide
  // the end of this process from the child.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[1]);
    ::setsid();  // the terminal's Ctrl-C reaches kz, not this
    char word = 0;
    ssize_t n;
    while ((n = ::read(fds[0], &word, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1 || word != 'k') {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
    ::_exit(0);
  }
  ::close(fds[0]);
  if (pid > 0)
    writeEnd_ = fds[1];
  else
    ::close(fds[1]);
}

void WorkFolderJanitor::keep() {
  if (writeEnd_ < 0) return;
  (void)::write(writeEnd_, "k", 1);
  ::close(writeEnd_);
  writeEnd_ = -1;
}

WorkFolderJanitor::~WorkFolderJanitor() {
  if (writeEnd_ >= 0) ::close(writeEnd_);
}

std::unique_ptr<LocalWorld> LocalWorld::prepare(bool noNetns, bool keep, std::string& problem) {
  std::unique_ptr<LocalWorld> world(new LocalWorld());
  // Kept peers must be reachable from the user's shell afterwards: no private namespace then.
  world->isolated_ = !noNetns && !keep && enterPrivateNetwork();
  auto& settings = platform::Settings::shared();
  settings.set("KZ_BROADCAST", "127.255.255.255");
  settings.set("KZ_INTERFACE", "lo");
  settings.set("KZ_REACHABILITY", "wifi");  // loopback only: there is no default route to watch

  char tmpl[] = "/tmp/kz-demo-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    problem = "cannot make a work folder in /tmp";
    return nullptr;
  }
  world->work_ = tmpl;
  world->janitor_ = std::make_unique<WorkFolderJanitor>(world->work_);
  if (!settings.get("KZ_DATA_DIR")) settings.set("KZ_DATA_DIR", (world->work_ / "kit").string());

  world->id_.appKey = randomHex(16);
  world->id_.token = randomHex(16);
  world->id_.deviceSecret = randomHex(16);
  world->id_.wifiPassword = randomHex(8);
  world->id_.gatewaySecret = randomHex(16);
  world->id_.sensorSecret = randomHex(16);
  static const char* const kHomeLights[] = {"客厅主灯", "餐厅吊灯", "卧室台灯",  "书房灯带",
                                            "阳台灯",   "走廊灯",   "儿童房夜灯"};
  int n = 0;
  for (const char* name : kHomeLights) {
    ++n;
    // The first light gets light-demo-0001 and A1B2C3D4E601.
    world->id_.homeDevices.push_back(
        {platform::format("light-demo-%04d", n), name, randomHex(16), platform::format("A1B2C3D4E6%02X", n)});
  }
  world->peers_ = std::make_unique<DemoPeers>(world->work_, keep);
  return world;
}

LocalWorld::~LocalWorld() = default;

// The steps read id_ when they run, not now, and capture this, so the world must outlive them.
std::vector<std::pair<std::string, std::function<std::string()>>> LocalWorld::startSteps() {
  return {
      {"start the cloud emulator", [this] { return peers_->startCloud(id_); }},
      {"start the vendor broker (TLS)", [this] { return peers_->startBroker(); }},
      {"start the simulated device", [this] { return peers_->startDevice(id_); }},
      {"start the simulated ZigBee gateway", [this] { return peers_->startGateway(id_); }},
  };
}

void LocalWorld::pointKitAtPeers() {
  auto& settings = platform::Settings::shared();
  settings.set("KZ_BASE_URL", peers_->cloudBaseURL());
  settings.set("KZ_CA_FILE", peers_->cloudCA().string());
  settings.set("KZ_BROKER_CERT", peers_->brokerCertDER().string());
}

std::optional<platform::Error> LocalWorld::bindDemoDevice() {
  return callCloud("device/bind", {{"deviceId", id_.deviceId}, {"productId", id_.productId}, {"mac", id_.mac}},
                   {"deviceId"});
}

void LocalWorld::finish() {
  // Peers stop first, so that none is still using the folder while it is removed.
  peers_->stop();
  std::error_code ec;
  fs::remove_all(work_, ec);
}

}  // namespace kz
