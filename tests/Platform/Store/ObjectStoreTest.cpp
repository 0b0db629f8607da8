// Values a fetch leaves in the store: read on first use, and never lost by a save of the
// record's other attributes, in memory or on disk.
#include <gtest/gtest.h>

#include "TempRoot.h"
#include "platform/ObjectStore.h"

using platform::Bytes;
using platform::ObjectContext;
using platform::ObjectStore;
using Type = platform::EntityDescription::Type;

namespace {

const platform::EntityDescription kEntity{"Record",
                                          {{"name", Type::String}, {"data", Type::Binary}, {"when", Type::Date}}};
const std::vector<std::string> kLeaveData{"data"};

class LeftInStore : public ::testing::TestWithParam<bool> {
 protected:
  kztest::TempDir dir;
  std::filesystem::path file = dir.path() / "records";
  std::shared_ptr<ObjectStore> open() {
    return GetParam() ? ObjectStore::openSQLite(file, kEntity) : ObjectStore::openInMemory(kEntity);
  }
  std::shared_ptr<ObjectStore> store = open();

  void insert(const std::string& name, const Bytes& data) {
    ObjectContext writer(store);
    auto record = writer.insertObject();
    record->setValue("name", name);
    record->setValue("data", data);
    record->setValue("when", 1.0);
    ASSERT_TRUE(writer.save());
  }
  static Bytes dataOf(const std::shared_ptr<platform::ManagedObject>& record) {
    auto data = std::get_if<Bytes>(&record->value("data"));
    return data ? *data : Bytes{0xde, 0xad};
  }

  // Two saved records, fetched into a working set of their own with their data left behind.
  const Bytes payload = Bytes(100000, 0x5a);
  std::unique_ptr<ObjectContext> context = std::make_unique<ObjectContext>(store);
  std::vector<std::shared_ptr<platform::ManagedObject>> records;
  void SetUp() override {
    insert("a", payload);
    insert("b", {2});
    records = context->fetch({}, "name", kLeaveData);
    ASSERT_EQ(records.size(), 2u);
  }
};

TEST_P(LeftInStore, IsReadOnFirstUseAndStillMatches) {
  EXPECT_EQ(std::get<std::string>(records[0]->value("name")), "a");
  EXPECT_EQ(dataOf(records[0]), payload);
  // A match on an unread value of a record the working set already holds.
  auto matched = context->fetch({{"data", Bytes{2}}}, std::nullopt, kLeaveData);
  ASSERT_EQ(matched.size(), 1u);
  EXPECT_EQ(matched[0], records[1]);
  EXPECT_EQ(context->count({{"data", Bytes{2}}}), 1u);
}

TEST_P(LeftInStore, SavingOtherAttributesKeepsIt) {
  records[0]->setValue("when", 2.0);       // payload never read
  records[1]->setValue("data", Bytes{3});  // replaced without being read
  ASSERT_TRUE(context->save());
  auto check = [&](const std::shared_ptr<ObjectStore>& s, const char* where) {
    ASSERT_TRUE(s) << where;
    ObjectContext other(s);
    auto records = other.fetch({}, "name");
    ASSERT_EQ(records.size(), 2u) << where;
    EXPECT_EQ(dataOf(records[0]), payload) << where;
    EXPECT_EQ(std::get<double>(records[0]->value("when")), 2.0) << where;
    EXPECT_EQ(dataOf(records[1]), (Bytes{3})) << where;
  };
  check(store, "another working set");
  if (GetParam()) {
    records.clear();
    context.reset();
    store.reset();  // the file is open to one store at a time
    check(open(), "the file, opened again");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, LeftInStore, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SQLite" : "InMemory"; });

}  // namespace
