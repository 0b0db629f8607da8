// Object mapping of JSON values into record fields: what converts and what is left empty.
#include <gtest/gtest.h>

#include "platform/JsonMapping.h"

using nlohmann::json;
namespace mapping = platform::mapping;

TEST(JsonMapping, TextFieldsTakeTextNumbersAndBooleans) {
  const json o = json::parse(R"({"s":"abc","i":12,"f":1.5,"b":true,"n":null,"a":[1],"o":{}})");
  EXPECT_EQ(mapping::text(o, "s"), "abc");
  EXPECT_EQ(mapping::text(o, "i"), "12");
  EXPECT_EQ(mapping::text(o, "f"), "1.5");
  EXPECT_EQ(mapping::text(o, "b"), "1");
  // Null, arrays, objects and a missing key all give an empty optional, so a caller can't tell a
  // wrong type from an absent field.
  for (const char* key : {"n", "a", "o", "missing"}) EXPECT_FALSE(mapping::text(o, key)) << key;
  EXPECT_FALSE(mapping::text(json::array(), "s"));
}

TEST(JsonMapping, NumberFieldsReadWholeNumbersOnly) {
  const json o = json::parse(
      R"({"i":3,"t":"42","neg":"-7","f":"2.9","b":false,"bad":"12abc","hex":"0x10","inf":"inf","sp":" 1",
          "empty":"","big":18446744073709551615})");
  EXPECT_EQ(mapping::integer(o, "i"), 3);
  EXPECT_EQ(mapping::integer(o, "t"), 42);
  EXPECT_EQ(mapping::integer(o, "neg"), -7);
  // The fraction is dropped, not rounded: "2.9" gives 2 here, while number() keeps 2.9 for the
  // same key.
  EXPECT_EQ(mapping::integer(o, "f"), 2);
  EXPECT_EQ(mapping::integer(o, "b"), 0);
  // Text has to be a decimal number from its first character to its last, so a leading space or
  // trailing letters refuse it. The value of big is 2^64 - 1, more than a signed 64-bit integer
  // holds, and is left empty instead of wrapping.
  for (const char* key : {"bad", "hex", "inf", "sp", "empty", "big", "missing"})
    EXPECT_FALSE(mapping::integer(o, key)) << key;
  EXPECT_DOUBLE_EQ(*mapping::number(o, "f"), 2.9);
}

TEST(JsonMapping, DictionariesAndListsOfRecords) {
  struct Item {
    std::string name;
    static std::shared_ptr<Item> fromJSON(const json& v) {
      // A null result makes list() skip the element: the 2 between the two objects vanishes and
      // "b" moves up to index 1.
      if (!v.is_object()) return nullptr;
      return std::make_shared<Item>(Item{mapping::text(v, "name").value_or("")});
    }
  };
  const json o = json::parse(R"({"d":{"k":1},"items":[{"name":"a"},2,{"name":"b"}],"notList":{}})");
  EXPECT_EQ(mapping::dictionary(o, "d"), json::parse(R"({"k":1})"));
  EXPECT_FALSE(mapping::dictionary(o, "items"));
  auto items = mapping::list<Item>(o, "items");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[1]->name, "b");
  EXPECT_FALSE(mapping::list<Item>(o, "notList"));
  EXPECT_FALSE(mapping::list<Item>(o, "missing"));
}
