#include "TempRoot.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include "KZMQTTFlowStoreReset.h"
#include "platform/Directories.h"

namespace kztest {

namespace {
std::filesystem::path makeTemp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kztest-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  char* made = ::mkdtemp(buf.data());
  return made ? std::filesystem::path(made) : std::filesystem::path();
}
}  // namespace

TempDir::TempDir() : path_(makeTemp()) {}
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The MQTT flow store stays for the process where it was first opened: a new root gets a new
// store, or a case would find the flows, mode and measured size of the one before it.
TempRoot::TempRoot() : path_(makeTemp()) {
  platform::Directories::setRoot(path_);
  KZMQTTResetSharedFlowStore();
}
TempRoot::~TempRoot() {
  KZMQTTResetSharedFlowStore();
  platform::Directories::setRoot(std::nullopt);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kztest
