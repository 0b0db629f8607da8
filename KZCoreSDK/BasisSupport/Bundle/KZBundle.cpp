/*
 * Answers questions about the host application from platform settings, and turns a resource name
 * into a path. Nothing is cached here: each call reads its setting again, and a missing or empty
 * setting comes out as none.
 */
#include "KZBundle.h"

#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace {
std::optional<std::string> nonEmptySetting(const char* name) {
  auto value = platform::Settings::shared().get(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<fs::path> KZBundle::resourceDirectory() {
  auto dir = nonEmptySetting("KZ_RESOURCE_DIR");
  if (!dir) return std::nullopt;
  return fs::path(*dir);
}

std::optional<std::string> KZBundle::pathForResource(const std::string& name, const std::string& type) {
  auto dir = resourceDirectory();
  if (!dir || name.empty()) return std::nullopt;
  // Name "ca" with type "der" gives "<folder>/ca.der".
  fs::path path = *dir / (type.empty() ? name : name + "." + type);
  std::error_code ec;
  // With the error_code overload a path that cannot be examined counts as no file instead of
  // throwing.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path.string();
}

std::optional<std::string> KZBundle::shortVersion() { return nonEmptySetting("KZ_APP_VERSION"); }
std::optional<std::string> KZBundle::bundleIdentifier() { return nonEmptySetting("KZ_BUNDLE_ID"); }
