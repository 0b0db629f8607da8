/*
 * Exercises the password and key store in its file and memory forms, and the device identifier
 * kept in it. One parameterised fixture runs the same tests on both forms, reopening the store to
 * see that changes outlive the handle that made them. Tests for the file alone check its
 * permission bits, a damaged file, and writers racing from several threads and a forked process.
 * The last test creates an identifier under a temporary data folder and reads it back through the
 * keychain file there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "TempRoot.h"
#include "platform/DeviceIdentifier.h"
#include "platform/Directories.h"
#include "platform/Keychain.h"

using namespace platform;

namespace {

// The last field stays empty here; a caller who wants the persistent reference gets it from addKey
// through its second argument.
KeychainKeyItem rsaPublic(const char* tag, Bytes data) {
  return KeychainKeyItem{KeyClass::Public, "RSA", bytesOf(tag), std::move(data), {}};
}

// Every behaviour runs on the file store and the memory store alike.
class KeychainStores : public ::testing::TestWithParam<bool> {
 protected:
  // For the file, each call builds a new store on the same path, so it sees what was written to
  // disk. For memory, it returns the one shared store, since a new one would have none of the
  // items.
  std::shared_ptr<KeychainStore> open() {
    return GetParam() ? KeychainStore::openFile(dir_.path() / "keychain.json") : memory_;
  }
  kztest::TempDir dir_;
  std::shared_ptr<KeychainStore> memory_ = KeychainStore::inMemory();
};

}  // namespace

TEST_P(KeychainStores, PasswordsAddUpdateFindDelete) {
  auto store = open();
  EXPECT_EQ(store->addPassword("svc", "alice", "pw1"), KeychainStatus::Success);
  EXPECT_EQ(store->addPassword("svc", "alice", "pw2"), KeychainStatus::DuplicateItem);
  EXPECT_EQ(store->addPassword("svc", "bob", "pwb"), KeychainStatus::Success);
  // The refused duplicate must leave the first password in place.
  EXPECT_EQ(store->password("svc", "alice"), "pw1");
  EXPECT_EQ(store->updatePassword("svc", "alice", "pw2"), KeychainStatus::Success);
  EXPECT_EQ(store->updatePassword("other", "alice", "x"), KeychainStatus::ItemNotFound);
  // The first store is still open here, so an update has to reach the file at once, not when the
  // store is destroyed.
  EXPECT_EQ(open()->password("svc", "alice"), "pw2");
  KeychainStatus status;
  EXPECT_FALSE(store->password("other", "alice", &status));
  EXPECT_EQ(status, KeychainStatus::ItemNotFound);
  EXPECT_EQ(store->deletePassword("svc", "alice"), KeychainStatus::Success);
  EXPECT_EQ(store->deletePassword("svc", "alice"), KeychainStatus::ItemNotFound);
  EXPECT_EQ(open()->password("svc", "bob"), "pwb");
}

TEST_P(KeychainStores, KeysByTagClassAndPersistentRef) {
  auto store = open();
  Bytes ref;
  EXPECT_EQ(store->addKey(rsaPublic("peer", {1, 2, 3}), &ref), KeychainStatus::Success);
  EXPECT_EQ(ref.size(), 16u);
  // Other key data does not make another item: the tag and class are already taken. The private
  // key below has the same tag and is accepted because its class differs.
  EXPECT_EQ(store->addKey(rsaPublic("peer", {9}), nullptr), KeychainStatus::DuplicateItem);
  KeychainKeyItem priv{KeyClass::Private, "RSA", bytesOf("peer"), {4, 5}, {}};
  EXPECT_EQ(store->addKey(priv, nullptr), KeychainStatus::Success);

  auto reopened = open();
  auto byRef = reopened->findKeyByPersistentRef(ref);
  ASSERT_TRUE(byRef);
  EXPECT_EQ(byRef->keyData, (Bytes{1, 2, 3}));
  auto privFound = reopened->findKey({KeyClass::Private, "RSA", bytesOf("peer")});
  ASSERT_TRUE(privFound);
  EXPECT_EQ(privFound->keyData, (Bytes{4, 5}));
  EXPECT_FALSE(reopened->findKey({std::nullopt, "RSA", bytesOf("peer2")}));
  // An empty reference must match nothing, not the first key found.
  EXPECT_FALSE(reopened->findKeyByPersistentRef({}));

  EXPECT_EQ(store->updateKeys({KeyClass::Public, "RSA", bytesOf("peer")}, {7}), KeychainStatus::Success);
  // An update replaces the data but keeps the item's reference valid.
  EXPECT_EQ(open()->findKeyByPersistentRef(ref)->keyData, Bytes{7});
  // Without a class the query covers the public and the private key. One call removes both, so the
  // repeated call finds nothing.
  EXPECT_EQ(store->deleteKeys({std::nullopt, "RSA", bytesOf("peer")}), KeychainStatus::Success);
  EXPECT_EQ(store->deleteKeys({std::nullopt, "RSA", bytesOf("peer")}), KeychainStatus::ItemNotFound);
  EXPECT_FALSE(open()->findKeyByPersistentRef(ref));
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, KeychainStores, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(KeychainFile, IsReadableOnlyByTheUser) {
  kztest::TempDir dir;
  auto path = dir.path() / "keychain.json";
  auto store = KeychainStore::openFile(path);
  ASSERT_EQ(store->addPassword("svc", "me", "hunter2hunter2"), KeychainStatus::Success);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KeychainFile, DamagedFileIsReportedAndKept) {
  kztest::TempDir dir;
  auto path = dir.path() / "keychain.json";
  ASSERT_TRUE(writeFileAtomically(path, "{not json", 0600));
  auto store = KeychainStore::openFile(path);
  KeychainStatus status;
  EXPECT_FALSE(store->password("svc", "me", &status));
  EXPECT_EQ(status, KeychainStatus::Decode);
  // Adding has to fail as well: saving a fresh store here would overwrite whatever could still be
  // recovered from the file.
  EXPECT_EQ(store->addPassword("svc", "me", "x"), KeychainStatus::Decode);
  EXPECT_EQ(readFile(path), "{not json");
}

TEST(KeychainFile, ConcurrentWritersLoseNothing) {
  kztest::TempDir dir;
  auto path = dir.path() / "keychain.json";
  constexpr int kThreads = 4, kEach = 25;
  // One real second process. It is forked before this test starts any thread (a child forked
  // while another thread holds an allocator lock can hang), and waits on a pipe to begin.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  // The child leaves through _exit, so it neither returns into the test runner nor destroys the
  // objects it shares by copy with the parent.
  if (child == 0) {
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(1);
    auto store = KeychainStore::openFile(path);
    for (int i = 0; i < kEach; ++i) store->addPassword("svc", "child-" + std::to_string(i), "pw");
    ::_exit(0);
  }
  // Separate stores on one file behave like separate processes: only the file lock orders them.
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      auto store = KeychainStore::openFile(path);
      for (int i = 0; i < kEach; ++i) store->addPassword("svc", std::to_string(t) + "-" + std::to_string(i), "pw");
    });
  // Releases the child once the threads have been started, so that its writes can overlap theirs.
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[0]);
  ::close(go[1]);
  // Threads and child are waited for before the check, which could otherwise run ahead of a
  // writer. It then expects 4 * 25 + 25 = 125 passwords.
  for (auto& t : threads) t.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  auto store = KeychainStore::openFile(path);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(store->password("svc", std::to_string(t) + "-" + std::to_string(i)));
  for (int i = 0; i < kEach; ++i) EXPECT_TRUE(store->password("svc", "child-" + std::to_string(i)));
}

TEST(DeviceIdentifier, MadeOnceAndKeptInTheSharedStore) {
  std::string other;
  {
    kztest::TempRoot first;
    other = deviceIdentifier();
  }
  kztest::TempRoot root;
  std::string id = deviceIdentifier();
  EXPECT_NE(id, other);  // another data folder is another device
  EXPECT_EQ(id.size(), 36u);
  // The second call must return the stored value, not make a new one.
  EXPECT_EQ(id, deviceIdentifier());
  EXPECT_TRUE(std::filesystem::exists(Directories::data() / "keychain.json"));
  EXPECT_EQ(
      id,
      KeychainStore::openFile(Directories::data() / "keychain.json")->password("com.kz.device", "deviceIdentifier"));
}
