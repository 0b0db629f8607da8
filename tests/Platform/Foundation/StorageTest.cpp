/*
 * Checks storage on real files: standard folders and their modes, atomic writes, UserDefaults kept
 * as a file, and the lookup order in Settings. Each file test creates its TempRoot first, so that
 * paths resolve below it. Settings is shared by the process, so its test clears the host values it
 * set.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "TempRoot.h"
#include "platform/Directories.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"

using namespace platform;
namespace fs = std::filesystem;

TEST(DirectoriesTest, AllFoldersLieUnderTheTestRootAndTemporaryIsPrivate) {
  kztest::TempRoot root;
  for (const fs::path& p :
       {Directories::documents(), Directories::caches(), Directories::temporary(), Directories::data()}) {
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_EQ(p.parent_path(), root.path());
  }
  struct stat st {};
  // The mode word also holds the file type, so it is masked down to the permission bits before
  // comparing.
  ASSERT_EQ(::stat(Directories::temporary().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DirectoriesTest, AtomicWriteCreatesMissingFoldersAndSetsTheMode) {
  kztest::TempRoot root;
  auto file = root.path() / "a" / "b" / "secret.json";
  ASSERT_TRUE(writeFileAtomically(file, "{}", 0600));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(file), "{}");
  EXPECT_FALSE(readFile(root.path() / "missing").has_value());
}

TEST(UserDefaultsTest, TypedValuesSurviveAReopen) {
  kztest::TempRoot root;
  auto file = root.path() / "defaults.json";
  {
    UserDefaults d(file);
    d.set("text", "中文");
    d.set("count", 3);
    d.set("ratio", 0.5);
    d.set("flag", true);
    d.set("gone", 1);
    d.remove("gone");
  }
  // The first object is gone and synchronize was not called, so its values must have reached the
  // file by the end of its life.
  UserDefaults again(file);
  EXPECT_EQ(again.string("text"), "中文");
  EXPECT_EQ(again.integer("count"), 3);
  EXPECT_DOUBLE_EQ(again.number("ratio"), 0.5);
  EXPECT_TRUE(again.boolean("flag"));
  EXPECT_FALSE(again.object("gone").has_value());
  EXPECT_EQ(again.integer("absent", 7), 7);
}

TEST(UserDefaultsTest, ACorruptFileIsKeptAsideNotOverwritten) {
  kztest::TempRoot root;
  auto file = root.path() / "defaults.json";
  ASSERT_TRUE(writeFileAtomically(file, "{not json", 0600));
  UserDefaults d(file);
  EXPECT_FALSE(d.object("anything").has_value());
  // Writing after a failed load is the moment that could destroy the unreadable text. It has to
  // survive under a corrupt- name, in exactly one copy.
  d.set("k", 1);
  int aside = 0;
  for (auto& entry : fs::directory_iterator(root.path()))
    if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) {
      ++aside;
      EXPECT_EQ(readFile(entry.path()), "{not json");
    }
  EXPECT_EQ(aside, 1);
}

TEST(SettingsTest, HostValueBeatsEnvironmentWhichBeatsTheDefault) {
  auto& s = Settings::shared();
  s.registerDefault("KZ_TEST_SETTING", "default");
  EXPECT_EQ(s.value("KZ_TEST_SETTING"), "default");
  ::setenv("KZ_TEST_SETTING", "env", 1);  // NOLINT(concurrency-mt-unsafe): the test runs no other thread
  // The environment is read at each lookup, so a variable set after the first call still counts.
  EXPECT_EQ(s.value("KZ_TEST_SETTING"), "env");
  s.set("KZ_TEST_SETTING", "host");
  EXPECT_EQ(s.value("KZ_TEST_SETTING"), "host");
  s.clear("KZ_TEST_SETTING");
  // Clearing drops only the host's value, and the environment shows through again.
  EXPECT_EQ(s.value("KZ_TEST_SETTING"), "env");
  ::unsetenv("KZ_TEST_SETTING");  // NOLINT(concurrency-mt-unsafe): the test runs no other thread
  EXPECT_FALSE(s.get("KZ_NOT_A_SETTING").has_value());
  s.set("KZ_TEST_FLAG", "yes");
  EXPECT_TRUE(s.flag("KZ_TEST_FLAG"));
  s.set("KZ_TEST_FLAG", "nonsense");
  // Text that is no known flag word gives the caller's default, here true, not false.
  EXPECT_TRUE(s.flag("KZ_TEST_FLAG", true));
  s.clear("KZ_TEST_FLAG");
}
