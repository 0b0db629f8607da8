// The two flow stores: the message limit (an equal count still passes), the size limit of the
// SQLite store, and which thread sees which flows when.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <semaphore>
#include <set>
#include <thread>

#include "KZMQTTCoreDataPersistence.h"
#include "KZMQTTInMemoryPersistence.h"
#include "TempRoot.h"
#include "platform/ObjectStore.h"

using platform::Bytes;

namespace {

enum class Kind { CoreData, InMemory };

std::shared_ptr<KZMQTTPersistence> makeStore(Kind kind) {
  if (kind == Kind::InMemory) return std::make_shared<KZMQTTInMemoryPersistence>();
  return std::make_shared<KZMQTTCoreDataPersistence>();
}

std::shared_ptr<MQTTFlow> storeOut(KZMQTTPersistence& store, uint16_t mid, bool incoming = false,
                                   const Bytes& data = {1}) {
  auto flow = store.storeMessage("kz-store", "kz/t", data, false, 1, mid, incoming, 3, 1000.0 - mid);
  store.sync();
  return flow;
}

class FlowStoreLimits : public ::testing::TestWithParam<Kind> {
 protected:
  kztest::TempRoot root;
};

TEST_P(FlowStoreLimits, HoldsMaxMessagesPlusOnePerDirection) {
  auto store = makeStore(GetParam());
  store->setMaxMessages(4);
  for (uint16_t mid = 1; mid <= 5; ++mid) ASSERT_TRUE(storeOut(*store, mid)) << mid;
  EXPECT_FALSE(storeOut(*store, 6));
  EXPECT_FALSE(storeOut(*store, 3)) << "a replacement is refused too";
  EXPECT_TRUE(storeOut(*store, 1, true)) << "incoming flows are counted apart";
  EXPECT_EQ(store->allFlowsforClientId("kz-store", false).size(), 5u);
  EXPECT_EQ(store->flowCount("kz-store", false), 5u);
  EXPECT_EQ(store->flowCount("kz-store", true), 1u);

  // An ended outgoing flow may reach the file later: it no longer counts at once.
  store->deleteFlow(store->flowforClientId("kz-store", false, 2));
  store->sync();
  EXPECT_EQ(store->flowCount("kz-store", false), 4u);
  EXPECT_TRUE(storeOut(*store, 6));
  store->deleteAllFlowsForClientId("kz-store");
  EXPECT_TRUE(store->allFlowsforClientId("kz-store", false).empty());
  EXPECT_TRUE(store->allFlowsforClientId("kz-store", true).empty());
  EXPECT_EQ(store->flowCount("kz-store", false) + store->flowCount("kz-store", true), 0u);
}

TEST_P(FlowStoreLimits, StoringTheSameIdAgainKeepsOneFlow) {
  auto store = makeStore(GetParam());
  storeOut(*store, 9, false, {1});
  storeOut(*store, 9, false, {2});
  auto flows = store->allFlowsforClientId("kz-store", false);
  ASSERT_EQ(flows.size(), 1u);
  EXPECT_EQ(flows[0]->data(), (Bytes{2}));
  EXPECT_TRUE(store->allFlowsforClientId("kz-unknown", false).empty());
  EXPECT_EQ(store->flowCount("kz-unknown", false), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, FlowStoreLimits, ::testing::Values(Kind::CoreData, Kind::InMemory),
                         [](const auto& info) { return info.param == Kind::CoreData ? "CoreData" : "InMemory"; });

TEST(FlowStoreOrder, SQLiteListsByDeadlineTheTableByMessageId) {
  kztest::TempRoot root;
  for (Kind kind : {Kind::CoreData, Kind::InMemory}) {
    auto store = makeStore(kind);
    for (uint16_t mid : {7, 3, 65535}) storeOut(*store, mid);  // deadline 1000 - mid
    std::vector<uint64_t> order;
    for (auto& flow : store->allFlowsforClientId("kz-store", false)) order.push_back(*flow->messageId());
    EXPECT_EQ(order,
              kind == Kind::CoreData ? (std::vector<uint64_t>{65535, 7, 3}) : (std::vector<uint64_t>{3, 7, 65535}));
    store->deleteAllFlowsForClientId("kz-store");
  }
}

TEST(FlowStoreSize, RefusesOnceTheMeasuredFileExceedsMaxSize) {
  kztest::TempRoot root;
  auto store = std::make_shared<KZMQTTCoreDataPersistence>();
  store->setPersistent(true);
  store->setMaxSize(100 * 1024);
  ASSERT_TRUE(storeOut(*store, 1, false, Bytes(300 * 1024, 0x5a)));
  const auto file = root.path() / "documents" / "KZMQTTClient";
  ASSERT_TRUE(std::filesystem::exists(file));
  // The whole database counts, write-ahead log included.
  uint64_t onDisk = 0;
  for (const char* suffix : {"", "-wal", "-journal"}) {
    auto part = file;
    part += suffix;
    if (std::filesystem::exists(part)) onDisk += std::filesystem::file_size(part);
  }
  EXPECT_GT(KZMQTTCoreDataPersistence::fileSize(), 300u * 1024);
  EXPECT_EQ(KZMQTTCoreDataPersistence::fileSize(), onDisk);
  EXPECT_FALSE(storeOut(*store, 2));
  store->setMaxSize(64ull << 20);
  EXPECT_TRUE(storeOut(*store, 2));
}

TEST(FlowStoreSize, InMemoryNeverMeasuresNorRefusesBySize) {
  kztest::TempRoot root;
  auto store = std::make_shared<KZMQTTCoreDataPersistence>();
  store->setMaxSize(1);
  ASSERT_TRUE(storeOut(*store, 1, false, Bytes(64 * 1024)));
  EXPECT_TRUE(storeOut(*store, 2));
  EXPECT_EQ(KZMQTTCoreDataPersistence::fileSize(), 0u);
}

// Each thread works in its own working set: what one stores reaches another only at its sync.
TEST(FlowStoreThreads, FlowsReachOtherThreadsAtSync) {
  kztest::TempRoot root;
  auto store = std::make_shared<KZMQTTCoreDataPersistence>();
  std::binary_semaphore stored{0}, checked{0}, synced{0};
  std::thread writer([&] {
    store->storeMessage("kz-threads", "kz/t", Bytes{1}, false, 1, 5, false, 3, 1.0);
    stored.release();
    checked.acquire();
    store->sync();
    synced.release();
  });
  stored.acquire();
  EXPECT_TRUE(store->allFlowsforClientId("kz-threads", false).empty());
  EXPECT_FALSE(store->flowforClientId("kz-threads", false, 5));
  checked.release();
  synced.acquire();
  writer.join();
  ASSERT_EQ(store->allFlowsforClientId("kz-threads", false).size(), 1u);

  // A delete on this thread reaches a new thread's fetch after this thread's sync.
  store->deleteFlow(store->flowforClientId("kz-threads", false, 5));
  size_t seen = 99;
  std::thread reader([&] { seen = store->allFlowsforClientId("kz-threads", false).size(); });
  reader.join();
  EXPECT_EQ(seen, 0u);
}

// The SQLite store under the flows keeps a copy in memory and writes some deletions late (those
// of outgoing flows whose exchange has ended). What a process killed at any point leaves in the
// file: every saved record, and late deletions only as far as a later save carried them.
TEST(FlowStoreCrash, KilledProcessKeepsEverySavedRecordAndAtWorstALateDeletion) {
  kztest::TempRoot root;
  const auto file = root.path() / "flows";
  const platform::EntityDescription entity{"Flow", {{"name", platform::EntityDescription::Type::String}}};
  auto names = [&] {
    std::set<std::string> seen;
    auto store = platform::ObjectStore::openSQLite(file, entity);
    if (!store) return seen;
    platform::ObjectContext context(store);  // not the thread's own, which would keep the store open
    for (auto& object : context.fetch({})) seen.insert(std::get<std::string>(object->value("name")));
    return seen;
  };
  // Runs the steps in a child process that ends without any clean-up, as a kill would.
  auto inChild = [&](const std::function<bool(platform::ObjectContext&)>& steps) {
    pid_t pid = ::fork();
    if (pid == 0) {
      auto store = platform::ObjectStore::openSQLite(file, entity);
      platform::ObjectContext context(store);
      ::_exit(store && steps(context) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  auto find = [](platform::ObjectContext& context, const char* name) {
    return context.fetch({{"name", std::string(name)}}).front();
  };
  inChild([&](platform::ObjectContext& context) {
    for (const char* name : {"a", "b", "c"}) context.insertObject()->setValue("name", std::string(name));
    context.save();
    context.deleteObject(find(context, "c"));
    context.save();
    context.deleteObjectLazily(find(context, "a"));
    context.save();
    return context.fetch({{"name", std::string("a")}}).empty();  // gone from every read at once
  });
  EXPECT_EQ(names(), (std::set<std::string>{"a", "b"})) << "the late deletion was lost, nothing else";
  inChild([&](platform::ObjectContext& context) {
    context.deleteObjectLazily(find(context, "a"));
    context.save();
    context.insertObject()->setValue("name", std::string("d"));
    return context.save();  // carries the late deletion in its transaction
  });
  EXPECT_EQ(names(), (std::set<std::string>{"b", "d"}));
}

TEST(FlowStoreThreads, TheInMemoryTableIsSharedAtOnce) {
  auto first = std::make_shared<KZMQTTInMemoryPersistence>();
  auto second = std::make_shared<KZMQTTInMemoryPersistence>();
  std::thread([&] { first->storeMessage("kz-shared", "kz/t", Bytes{1}, false, 2, 8, true, 5, 1.0); }).join();
  ASSERT_TRUE(second->flowforClientId("kz-shared", true, 8));
  second->deleteAllFlowsForClientId("kz-shared");
  EXPECT_TRUE(first->allFlowsforClientId("kz-shared", true).empty());
}

}  // namespace
