#pragma once
// The host application's bundle on Linux: its resource folder is the KZ_RESOURCE_DIR setting, and the two
// entries of its information dictionary the kit reads are the settings KZ_APP_VERSION
// ("CFBundleShortVersionString") and KZ_BUNDLE_ID (the bundle identifier).
#include <filesystem>
#include <optional>
#include <string>

class KZBundle {
 public:
  // The resource folder, or none when the setting is empty.
  static std::optional<std::filesystem::path> resourceDirectory();
  // "<folder>/<name>.<type>" (or "<name>" when type is empty) when that file exists.
  static std::optional<std::string> pathForResource(const std::string& name, const std::string& type);
  static std::optional<std::string> shortVersion();
  static std::optional<std::string> bundleIdentifier();
};
