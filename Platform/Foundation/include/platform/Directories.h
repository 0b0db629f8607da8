#pragma once
// Where the kit keeps files. By default under the XDG locations (or KZ_DATA_DIR when set);
// a host or a test can re-root everything with setRoot(). Each folder is created on first use.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class Directories {
 public:
  static std::filesystem::path documents();
  static std::filesystem::path caches();
  static std::filesystem::path temporary();  // private to the user (0700)
  static std::filesystem::path data();

  // Puts all four folders under one root (documents/, caches/, tmp/, data/); nullopt restores the default.
  static void setRoot(std::optional<std::filesystem::path> root);
};

// Writes a file atomically: a temporary file in the same folder, flushed, then renamed over the target.
// mode is applied to the new file before any byte is written. Returns false on any failure.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& contents, unsigned mode = 0600);
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace platform

KZ_API_END
