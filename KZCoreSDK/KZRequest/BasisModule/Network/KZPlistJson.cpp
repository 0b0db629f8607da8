#include "KZPlistJson.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Bytes.h"
#include "platform/JsonLimits.h"
#include "platform/Utf8.h"

namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistRef = std::unique_ptr<void, PlistFree>;

// Texts, keys, data and iterators that libplist hands over are released with free().
struct MallocFree {
  void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Malloced = std::unique_ptr<T, MallocFree>;

nlohmann::json toJson(plist_t node, KZPlistIntegers integers, size_t depth) {
  auto refused = nlohmann::json(nlohmann::json::value_t::discarded);
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value != 0;
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      if (integers == KZPlistIntegers::Signed) return static_cast<int64_t>(value);
      return value;
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return value;
    }
    case PLIST_STRING: {
      char* raw = nullptr;
      plist_get_string_val(node, &raw);
      Malloced<char> value(raw);
      std::string text = value ? value.get() : "";
      if (!platform::isValidUtf8(text)) return refused;
      return text;
    }
    case PLIST_DATA: {
      char* raw = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &raw, &length);
      Malloced<char> value(raw);
      return nlohmann::json::binary(value ? platform::Bytes(value.get(), value.get() + length) : platform::Bytes());
    }
    case PLIST_ARRAY: {
      if (depth >= platform::kMaxJsonDepth) return refused;
      nlohmann::json list = nlohmann::json::array();
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        list.push_back(toJson(plist_array_get_item(node, i), integers, depth + 1));
        if (list.back().is_discarded()) return refused;
      }
      return list;
    }
    case PLIST_DICT: {
      if (depth >= platform::kMaxJsonDepth) return refused;
      nlohmann::json dict = nlohmann::json::object();
      plist_dict_iter rawIter = nullptr;
      plist_dict_new_iter(node, &rawIter);
      Malloced<void> iter(rawIter);
      for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter.get(), &rawKey, &value);
        Malloced<char> key(rawKey);
        if (!key) break;
        std::string name = key.get();
        auto item = toJson(value, integers, depth + 1);
        if (item.is_discarded() || !platform::isValidUtf8(name)) return refused;
        dict[name] = std::move(item);
      }
      return dict;
    }
    default: return nullptr;
  }
}

}  // namespace

std::optional<nlohmann::json> KZPlistDictionary(std::string_view data, KZPlistIntegers integers) {
  if (data.empty() || data.size() > UINT32_MAX) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &raw);
  PlistRef root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  auto converted = toJson(root.get(), integers, 0);
  if (converted.is_discarded()) return std::nullopt;
  return converted;
}
