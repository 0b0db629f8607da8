#include "ui/ResourceBundle.h"

#include <dlfcn.h>

#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace ui {
namespace {

std::optional<fs::path> hostResourceFolder() {
  auto dir = platform::Settings::shared().get("KZ_RESOURCE_DIR");
  if (!dir || dir->empty()) return std::nullopt;
  return fs::path(*dir);
}

// "libKZHome.so.1.0.0" -> "KZHome"; a program keeps its own name.
std::string libraryName(const fs::path& file) {
  std::string name = file.filename().string();
  if (name.rfind("lib", 0) == 0) name = name.substr(3);
  if (auto so = name.find(".so"); so != std::string::npos) name = name.substr(0, so);
  return name;
}

void anchor() {}

}  // namespace

ResourceBundle ResourceBundle::ofLibraryContaining(const void* address) {
  std::vector<fs::path> folders;
  Dl_info info{};
  if (address && dladdr(address, &info) && info.dli_fname && *info.dli_fname) {
    std::error_code ec;
    fs::path file = fs::canonical(info.dli_fname, ec);
    if (ec) file = info.dli_fname;
    folders.push_back(file.parent_path() / libraryName(file) / "KZResource.bundle");
  }
  if (auto host = hostResourceFolder()) folders.push_back(*host / "KZResource.bundle");
  return ResourceBundle(std::move(folders));
}

ResourceBundle ResourceBundle::core() { return ofLibraryContaining(reinterpret_cast<const void*>(&anchor)); }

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
    if (fs::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

}  // namespace ui
