#include "platform/Directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex& rootMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::optional<fs::path>& rootOverride() {
  static auto* root = new std::optional<fs::path>();
  return *root;
}

fs::path envPath(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? fs::path(v) : fallback;
}

fs::path home() { return envPath("HOME", fs::temp_directory_path()); }

enum class Kind { Documents, Caches, Temporary, Data };

fs::path locate(Kind kind) {
  std::optional<fs::path> root;
  {
    std::lock_guard lock(rootMutex());
    root = rootOverride();
  }
  if (!root) {
    if (auto dataDir = Settings::shared().get("KZ_DATA_DIR"); dataDir && !dataDir->empty()) root = fs::path(*dataDir);
  }
  if (root) {
    switch (kind) {
      case Kind::Documents: return *root / "documents";
      case Kind::Caches: return *root / "caches";
      case Kind::Temporary: return *root / "tmp";
      case Kind::Data: return *root / "data";
    }
  }
  fs::path data = envPath("XDG_DATA_HOME", home() / ".local/share") / "kz";
  switch (kind) {
    case Kind::Documents: return data / "documents";
    case Kind::Caches: return envPath("XDG_CACHE_HOME", home() / ".cache") / "kz";
    case Kind::Temporary: {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      if (runtime && *runtime) return fs::path(runtime) / "kz";
      return fs::temp_directory_path() / ("kz-" + std::to_string(::getuid()));
    }
    case Kind::Data: return data / "data";
  }
  return data;
}

// Each folder is made (and made private) once per process, not on every look-up: the request
// layer asks for these folders on every request.
fs::path ensure(const fs::path& path, bool privateDir) {
  static auto* made = new std::set<fs::path>();
  static auto* madeMutex = new std::mutex();
  {
    std::lock_guard lock(*madeMutex);
    std::error_code ec;
    if (made->count(path) && fs::is_directory(path, ec)) return path;  // one stat, in case it was removed
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  if (privateDir) ::chmod(path.c_str(), 0700);
  if (!ec) {
    std::lock_guard lock(*madeMutex);
    made->insert(path);
  }
  return path;
}

}  // namespace

fs::path Directories::documents() { return ensure(locate(Kind::Documents), false); }
fs::path Directories::caches() { return ensure(locate(Kind::Caches), false); }
fs::path Directories::temporary() { return ensure(locate(Kind::Temporary), true); }
fs::path Directories::data() { return ensure(locate(Kind::Data), true); }

void Directories::setRoot(std::optional<fs::path> root) {
  std::lock_guard lock(rootMutex());
  rootOverride() = std::move(root);
}

bool writeFileAtomically(const fs::path& path, const std::string& contents, unsigned mode) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::fchmod(fd, mode_t(mode));
  const char* p = contents.data();
  size_t left = contents.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(name.data());
  return ok;
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace platform
