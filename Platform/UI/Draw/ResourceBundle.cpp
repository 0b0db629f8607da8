/*
 * Finds resource files by walking an ordered list of folders and taking the first regular file
 * that matches. For a library the order is the registered folder, then the one beside the binary
 * that holds the given address, then the host's folder. Registrations are process-wide state
 * behind a mutex, and a bundle copies its folders when it is made, so register before building it.
 */
#include "ui/ResourceBundle.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace ui {
namespace {

std::optional<fs::path> hostResourceFolder() {
  auto dir = platform::Settings::shared().get("KZ_RESOURCE_DIR");
  if (!dir || dir->empty()) return std::nullopt;
  return fs::path(*dir);
}

// Exists for its address: it lies inside this binary, so dladdr can tell core() which file that
// is.
void anchor() {}

std::mutex& foldersMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::map<std::string, fs::path>& libraryFolders() {
  static auto* folders = new std::map<std::string, fs::path>();
  return *folders;
}

}  // namespace

void ResourceBundle::setLibraryFolder(const std::string& library, fs::path bundle) {
  std::lock_guard lock(foldersMutex());
  libraryFolders()[library] = std::move(bundle);
}

ResourceBundle ResourceBundle::ofLibrary(const std::string& library, const void* address) {
  std::vector<fs::path> folders;
  {
    std::lock_guard lock(foldersMutex());
    // A missing registration just leaves the list shorter; the later candidates still apply.
    if (auto it = libraryFolders().find(library); it != libraryFolders().end()) folders.push_back(it->second);
  }
  Dl_info info{};
  if (address && dladdr(address, &info) && info.dli_fname && *info.dli_fname) {
    std::error_code ec;
    // Symlinks are resolved so that the bundle is sought beside the real file; if that fails, the
    // path is used as dladdr gave it.
    fs::path file = fs::canonical(info.dli_fname, ec);
    if (ec) file = info.dli_fname;
    folders.push_back(file.parent_path() / library / "KZResource.bundle");
  }
  if (auto host = hostResourceFolder()) folders.push_back(*host / "KZResource.bundle");
  return ResourceBundle(std::move(folders));
}

ResourceBundle ResourceBundle::core() { return ofLibrary("KZCoreSDK", reinterpret_cast<const void*>(&anchor)); }

ResourceBundle ResourceBundle::main() {
  std::vector<fs::path> folders;
  if (auto host = hostResourceFolder()) folders.push_back(*host);
  return ResourceBundle(std::move(folders));
}

std::optional<fs::path> ResourceBundle::pathForResource(const std::string& name, const std::string& type) const {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  std::string file = type.empty() ? name : name + "." + type;
  for (const auto& folder : folders_) {
    std::error_code ec;
    fs::path path = folder / file;
    // With the error code overload an unreadable folder counts as a miss and the search goes on,
    // where the other overload would throw.
    if (fs::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

}  // namespace ui
