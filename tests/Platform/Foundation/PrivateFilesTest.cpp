// Everything the kit writes under its data root is the user's alone, whatever the umask: 0700
// folders, 0600 files (the log, the reply cache, the flow store and its journal, the key store,
// the user defaults). And a temporary folder in the shared /tmp that someone else could have
// made or can write to is never used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "KZLog.h"
#include "KZLogFacility.h"
#include "KZMQTTCoreDataPersistence.h"
#include "KZNetworkCache.h"
#include "KZRequestSetup.h"
#include "KZResponseInfo.h"
#include "TempRoot.h"
#include "platform/Directories.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Sets the process umask for one test.
struct Umask {
  mode_t saved;
  explicit Umask(mode_t mask) : saved(::umask(mask)) {}
  ~Umask() { ::umask(saved); }
};

TEST(PrivateFilesTest, EverythingUnderTheDataRootIsPrivateWhateverTheUmask) {
  Umask open(0);  // the loosest: whatever is not set explicitly comes out world-writable
  kztest::TempDir parent;
  const fs::path root = parent.path() / "root";  // made by the kit
  platform::Directories::setRoot(root);

  KZLog::configureLogSystem();
  KZLOG(1, "%@", "a line");
  KZLogFacility::shared().flush();
  platform::KeychainStore::shared()->addPassword("service", "account", "pw");
  platform::UserDefaults::standard().set("key", 1);
  ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
  KZResponseInfo info;
  info.requestSetupModel = KZRequestSetup::model();
  info.responseHeader = {{"Cache-Control", "max-age=60"}};
  info.responseStatusCode = 200;
  info.result = platform::Bytes{'{', '}'};
  KZNetworkCache::sharedCache().storeResponseForRequestURL("https://cloud/a", 60, info);
  auto flows = std::make_shared<KZMQTTCoreDataPersistence>();
  flows->setPersistent(true);
  ASSERT_TRUE(flows->storeMessage("c", std::string("t"), platform::Bytes(100, 1), false, 1, 1, false, 3, 0));
  flows->sync();

  size_t files = 0;
  EXPECT_EQ(modeOf(root), 0700u);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    SCOPED_TRACE(entry.path().string());
    if (entry.is_directory()) {
      EXPECT_EQ(modeOf(entry.path()), 0700u);
    } else {
      ++files;
      EXPECT_EQ(modeOf(entry.path()), 0600u);
    }
  }
  // The log, the key store, the defaults, a reply's body and header, the flow store (with -wal).
  EXPECT_GE(files, 7u);
  platform::Directories::setRoot(std::nullopt);
}

// In the shared /tmp (no XDG_RUNTIME_DIR), "kz-<uid>" may have been made by someone else first.
// The fixture changes the environment before the test starts a thread that could read it.
// NOLINTBEGIN(concurrency-mt-unsafe)
struct TemporaryFolderTest : ::testing::Test {
  kztest::TempDir sharedTmp, dataHome;
  fs::path squatted;
  std::optional<std::string> savedRuntime, savedTmp, savedData;

  static std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  void SetUp() override {
    savedRuntime = env("XDG_RUNTIME_DIR");
    savedTmp = env("TMPDIR");
    savedData = env("XDG_DATA_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", sharedTmp.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    ::chmod(sharedTmp.path().c_str(), 01777);
    platform::Directories::setRoot(std::nullopt);
    squatted = sharedTmp.path() / ("kz-" + std::to_string(::getuid()));
  }
  void TearDown() override {
    restore("XDG_RUNTIME_DIR", savedRuntime);
    restore("TMPDIR", savedTmp);
    restore("XDG_DATA_HOME", savedData);
  }
  fs::path fallback() const { return dataHome.path() / "kz" / "tmp"; }
};
// NOLINTEND(concurrency-mt-unsafe)

TEST_F(TemporaryFolderTest, OwnFolderIsUsedAndClosedToOthers) {
  ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
  ::chmod(squatted.c_str(), 0777);
  EXPECT_EQ(platform::Directories::temporary(), squatted);
  EXPECT_EQ(modeOf(squatted), 0700u);
}

TEST_F(TemporaryFolderTest, LinkPlacedAtTheNameIsRefused) {
  kztest::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), squatted);
  EXPECT_EQ(platform::Directories::temporary(), fallback());
  EXPECT_EQ(modeOf(fallback()), 0700u);
}

TEST_F(TemporaryFolderTest, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
  ::chmod(squatted.c_str(), 0777);
  ASSERT_EQ(::chown(squatted.c_str(), 65534, 65534), 0);
  EXPECT_EQ(platform::Directories::temporary(), fallback());
  // The squatter's folder is left as it was, and nothing of ours went into it.
  EXPECT_TRUE(fs::is_empty(squatted));
}

}  // namespace
