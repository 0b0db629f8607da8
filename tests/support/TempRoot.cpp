#include "TempRoot.h"

#include <stdlib.h>

#include <string>
#include <vector>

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

TempRoot::TempRoot() : path_(makeTemp()) { platform::Directories::setRoot(path_); }
TempRoot::~TempRoot() {
  platform::Directories::setRoot(std::nullopt);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kztest
