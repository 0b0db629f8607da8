#pragma once
// A folder of resources read by name. Each library ships its own "KZResource.bundle", installed
// beside the library file in a folder named after the library (lib/KZCoreSDK/KZResource.bundle
// for lib/libKZCoreSDK.so), so a library finds its images wherever the kit is installed. The
// KZ_RESOURCE_DIR setting names the host application's resource folder; its own
// "KZResource.bundle" is searched after a library's, and the folder itself is the host's bundle.
// A program that links a library's code statically, or keeps the bundles elsewhere, names the
// folder with setLibraryFolder().
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class ResourceBundle {
 public:
  explicit ResourceBundle(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

  // The bundle of the named library, found beside the file (shared library or program) whose code
  // holds the address: pass the address of a function of that library.
  static ResourceBundle ofLibrary(const std::string& library, const void* address);
  // Where the named library's KZResource.bundle lies, searched before the place beside the file.
  static void setLibraryFolder(const std::string& library, std::filesystem::path bundle);
  // The core library's bundle.
  static ResourceBundle core();
  // The host application's own resources: the KZ_RESOURCE_DIR folder.
  static ResourceBundle main();

  // "<folder>/<name>.<type>" (or "<name>" when the type is empty) in the first folder that has it.
  std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;
  const std::vector<std::filesystem::path>& folders() const { return folders_; }

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace ui
