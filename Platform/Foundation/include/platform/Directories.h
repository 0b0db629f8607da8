#pragma once
// Where the kit keeps files. By default under the XDG locations (or KZ_DATA_DIR when set);
// a host or a test can re-root everything with setRoot(). Each folder is created on first use,
// private to the user (0700); what the kit writes there is 0600.
#include <cstdint>
#include <cstdio>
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
  // Private to the user (0700): in the shared /tmp only a folder of this user that nobody else can
  // write to, else the data root's "tmp".
  static std::filesystem::path temporary();
  static std::filesystem::path data();

  // What keeps the folders from being used (a root that names a file, a place that cannot be
  // written...), or nothing when all four can be made and written to. Without usable folders
  // the kit has no key store, so no device identifier: hosts check this at start.
  static std::optional<std::string> problem();

  // Puts all four folders under one root (documents/, caches/, tmp/, data/); nullopt restores the default.
  static void setRoot(std::optional<std::filesystem::path> root);
  // Moves on with every setRoot(), so that what is worked out from the folders can be kept until then.
  static uint64_t generation();
};

// Creates a folder and its missing parents, each private to the user (0700) whatever the umask.
// True when the folder exists afterwards.
bool makePrivateDirectories(const std::filesystem::path& path);

// Opens a file for writing, private to the user (0600), never through a symbolic link: a new one
// (whatever stood at the name is removed first, and O_EXCL makes sure nobody slips one in), or,
// with `append`, the existing one. A stdio stream, or nullptr.
std::FILE* openPrivateFile(const std::filesystem::path& path, bool append);

// Writes a file atomically: a temporary file in the same folder, flushed, then renamed over the target.
// mode is applied to the new file before any byte is written. Returns false on any failure.
// Without durable, the data is not forced to the disk before the rename: a crash of the process
// still leaves the old file or the whole new one, but a power loss may leave an empty or short
// file, which the caller must be able to recognise.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& contents, unsigned mode = 0600,
                         bool durable = true);

// Reads a whole regular file of at most maxBytes. Anything else (a folder, a FIFO, a device such
// as /dev/zero, a file that is too large) is refused without blocking or reading without end;
// `problem`, when given, then says what is wrong, for a configuration error.
inline constexpr size_t kReadFileLimit = 256u * 1024 * 1024;
std::optional<std::string> readFile(const std::filesystem::path& path, size_t maxBytes = kReadFileLimit,
                                    std::string* problem = nullptr);
// What keeps a path from being read as a regular file (it is missing, a folder, a FIFO, a
// device...), or nothing when it is one. Looks without opening, so a FIFO never blocks.
std::optional<std::string> regularFileProblem(const std::filesystem::path& path);

}  // namespace platform

KZ_API_END
