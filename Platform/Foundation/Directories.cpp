#include "platform/Directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/ErrnoText.h"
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

// The kit reads the environment and never changes it, so getenv has no writer to race with.
fs::path envPath(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read only, see above
  return (v && *v) ? fs::path(v) : fallback;
}

fs::path home() { return envPath("HOME", fs::temp_directory_path()); }

enum class Kind { Documents, Caches, Temporary, Data };

std::optional<fs::path> overrideRoot() {
  {
    std::lock_guard lock(rootMutex());
    if (rootOverride()) return rootOverride();
  }
  if (auto dataDir = Settings::shared().get("KZ_DATA_DIR"); dataDir && !dataDir->empty()) return fs::path(*dataDir);
  return std::nullopt;
}

fs::path xdgData() { return envPath("XDG_DATA_HOME", home() / ".local/share") / "kz"; }

fs::path locate(Kind kind) {
  if (auto root = overrideRoot()) {
    switch (kind) {
      case Kind::Documents: return *root / "documents";
      case Kind::Caches: return *root / "caches";
      case Kind::Temporary: return *root / "tmp";
      case Kind::Data: return *root / "data";
    }
  }
  fs::path data = xdgData();
  switch (kind) {
    case Kind::Documents: return data / "documents";
    case Kind::Caches: return envPath("XDG_CACHE_HOME", home() / ".cache") / "kz";
    case Kind::Temporary: {
      fs::path runtime = envPath("XDG_RUNTIME_DIR", {});
      if (!runtime.empty()) return runtime / "kz";
      return fs::temp_directory_path() / ("kz-" + std::to_string(::getuid()));
    }
    case Kind::Data: return data / "data";
  }
  return data;
}

// Whether the folder is one of ours that nobody else can use: a real folder (not a link), owned
// by this user, with no access for others. Ours but open to others: closed first.
bool isPrivateFolder(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && (::chmod(path.c_str(), 0700) != 0 || ::lstat(path.c_str(), &st) != 0)) return false;
  return (st.st_mode & 077) == 0;
}

// Each folder is made (and made private) once per process, not on every look-up: the request
// layer asks for these folders on every request.
fs::path ensure(const fs::path& path) {
  static auto* made = new std::set<fs::path>();
  static auto* madeMutex = new std::mutex();
  {
    std::lock_guard lock(*madeMutex);
    std::error_code ec;
    if (made->count(path) && fs::is_directory(path, ec)) return path;  // one stat, in case it was removed
  }
  if (makePrivateDirectories(path)) {
    ::chmod(path.c_str(), 0700);  // made by an older version, or by hand
    std::lock_guard lock(*madeMutex);
    made->insert(path);
  }
  return path;
}

// The temporary folder. In the shared /tmp (no XDG_RUNTIME_DIR), "kz-<uid>" is a name anyone can
// take first: a folder there that another user made, or that others can write to, is refused,
// and the data root's own "tmp" serves instead, since downloads lie there at predictable names.
fs::path temporaryFolder() {
  fs::path path = locate(Kind::Temporary);
  if (overrideRoot()) return ensure(path);
  ::mkdir(path.c_str(), 0700);
  if (isPrivateFolder(path)) return ensure(path);
  return ensure(xdgData() / "tmp");
}

}  // namespace

bool makePrivateDirectories(const fs::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  if (path.has_parent_path() && path.parent_path() != path && !makePrivateDirectories(path.parent_path())) return false;
  if (::mkdir(path.c_str(), 0700) != 0) return errno == EEXIST && fs::is_directory(path, ec);
  ::chmod(path.c_str(), 0700);  // mkdir's mode passes the umask, which may take more away
  return true;
}

std::FILE* openPrivateFile(const fs::path& path, bool append) {
  int fd = -1;
  if (append) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  } else {
    ::unlink(path.c_str());
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return nullptr;
  }
  ::fchmod(fd, 0600);
  std::FILE* file = ::fdopen(fd, append ? "ab" : "wb");
  if (!file) ::close(fd);
  return file;
}

fs::path Directories::documents() { return ensure(locate(Kind::Documents)); }
fs::path Directories::caches() { return ensure(locate(Kind::Caches)); }
fs::path Directories::temporary() { return temporaryFolder(); }
fs::path Directories::data() { return ensure(locate(Kind::Data)); }

std::optional<std::string> Directories::problem() {
  // Why a folder could not be made: the nearest part of its path that exists says.
  auto why = [](const fs::path& path) {
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
      struct stat st {};
      if (::stat(p.c_str(), &st) == 0)
        return p.string() + (S_ISDIR(st.st_mode) ? " cannot be written to" : " is not a folder");
      if (p == p.parent_path()) break;
    }
    return path.string() + " cannot be made";
  };
  for (Kind kind : {Kind::Documents, Kind::Caches, Kind::Data}) {
    const fs::path path = locate(kind);
    if (!makePrivateDirectories(path)) return why(path);
    if (::access(path.c_str(), W_OK | X_OK) != 0) return path.string() + " cannot be written to";
  }
  const fs::path temporary = temporaryFolder();
  if (::access(temporary.c_str(), W_OK | X_OK) != 0) return temporary.string() + " cannot be written to";
  return std::nullopt;
}

std::atomic<uint64_t> gRootGeneration{1};

void Directories::setRoot(std::optional<fs::path> root) {
  std::lock_guard lock(rootMutex());
  rootOverride() = std::move(root);
  gRootGeneration.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t Directories::generation() { return gRootGeneration.load(std::memory_order_acquire); }

bool writeFileAtomically(const fs::path& path, const std::string& contents, unsigned mode, bool durable) {
  if (path.has_parent_path()) makePrivateDirectories(path.parent_path());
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
  if (ok && durable && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(name.data());
  return ok;
}

namespace {

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::optional<std::string> regularFileProblem(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path.string() + ": " + errnoText(errno);
  if (!S_ISREG(st.st_mode)) return path.string() + " is " + kindOf(st.st_mode);
  return std::nullopt;
}

std::optional<std::string> readFile(const fs::path& path, size_t maxBytes, std::string* problem) {
  auto fail = [&](std::string why) -> std::optional<std::string> {
    if (problem) *problem = std::move(why);
    return std::nullopt;
  };
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(path.string() + ": " + errnoText(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(path.string() + " is " + kindOf(st.st_mode));
  }
  if (uint64_t(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(path.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
  }
  std::string contents(size_t(st.st_size), '\0');
  size_t done = 0;
  for (;;) {
    if (done == contents.size()) {
      // The file may have grown since fstat: read on, within the bound.
      if (contents.size() >= maxBytes + 1) break;
      contents.resize(std::min(maxBytes + 1, std::max<size_t>(contents.size() * 2, 4096)));
    }
    ssize_t n = ::read(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(path.string() + ": " + errnoText(err));
    }
    if (n == 0) break;
    done += size_t(n);
  }
  ::close(fd);
  if (done > maxBytes) return fail(path.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
  contents.resize(done);
  return contents;
}

}  // namespace platform
