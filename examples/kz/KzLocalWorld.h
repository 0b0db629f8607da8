#pragma once
// The local world that kz demo and kz app start when no settings name a cloud: a private network
// namespace when one can be made (only loopback up), the kit's broadcasts pointed at loopback, a
// private work folder that is removed when kz ends (unless kept), a fresh demo identity, and the
// peers of DemoPeers. One road for both commands, so the app meets exactly what the demo meets.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KzDemoPeers.h"
#include "platform/Error.h"

namespace kz {

// Random lower-case hex digits, two for each byte.
std::string randomHex(size_t bytes);

// A small process that outlives an interrupted kz: when kz ends without saying "keep" (Ctrl-C,
// SIGTERM, a crash), it removes the work folder with its keys and tokens.
class WorkFolderJanitor {
 public:
  explicit WorkFolderJanitor(const std::filesystem::path& folder);
  ~WorkFolderJanitor();
  WorkFolderJanitor(const WorkFolderJanitor&) = delete;
  WorkFolderJanitor& operator=(const WorkFolderJanitor&) = delete;
  // The folder stays (its logs are wanted, or the peers still use it).
  void keep();

 private:
  int writeEnd_ = -1;
};

class LocalWorld {
 public:
  // `keep`: the peers outlive kz, reachable from the user's shell (so no private namespace).
  // Nothing, with the problem, when no work folder can be made.
  static std::unique_ptr<LocalWorld> prepare(bool noNetns, bool keep, std::string& problem);
  ~LocalWorld();

  // The steps that start the peers, by name, in order: each answers an empty text on success.
  // The caller runs them (and stops at the first failure).
  std::vector<std::pair<std::string, std::function<std::string()>>> startSteps();
  // Points the kit at the started peers (base URL, CA, broker certificate).
  void pointKitAtPeers();
  // Binds the simulated device to the demo user through the cloud, as the binding screens end.
  // Needs the kit initialised and the device provisioned.
  std::optional<platform::Error> bindDemoDevice();
  // How the simulated device answers "control" (ack-snapshot, ack-only, silent); before startSteps runs.
  void setDeviceControl(const std::string& mode) { id_.deviceControl = mode; }
  // Whether the simulated device belongs to the demo user from the start; before startSteps runs.
  void setDeviceBound(bool bound) { id_.deviceBound = bound; }
  // The demo user owns nothing else from the start (no gateway, no lights); before startSteps runs.
  void setEmptyHome(bool empty) { id_.emptyHome = empty; }
  // The peers' logs of cloud calls and broker messages (JSON lines).
  std::filesystem::path cloudCallLog() const { return peers_->cloudCallLog(); }
  std::filesystem::path brokerMessageLog() const { return peers_->brokerMessageLog(); }
  // The work folder stays when kz ends (logs of a failure, or kept peers).
  void keepFolder() { janitor_->keep(); }
  // Stops the peers and removes the work folder.
  void finish();

  bool isolated() const { return isolated_; }
  const std::filesystem::path& workFolder() const { return work_; }
  const DemoIdentity& identity() const { return id_; }
  DemoPeers& peers() { return *peers_; }

 private:
  LocalWorld() = default;
  bool isolated_ = false;
  std::filesystem::path work_;
  DemoIdentity id_;
  std::unique_ptr<WorkFolderJanitor> janitor_;
  std::unique_ptr<DemoPeers> peers_;
};

}  // namespace kz
