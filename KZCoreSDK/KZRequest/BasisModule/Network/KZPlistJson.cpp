#include "KZPlistJson.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
      // Read with its length: libplist's copying getter aborts the process on a text that holds a
      // NUL (an XML text can carry one raw, which XML does not allow: such a list is refused).
      uint64_t length = 0;
      const char* raw = plist_get_string_ptr(node, &length);
      std::string text = raw ? std::string(raw, size_t(length)) : std::string();
      if (text.find('\0') != std::string::npos || !platform::isValidUtf8(text)) return refused;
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

// Reads a big-endian unsigned number of `size` bytes at `at`; nullopt when it does not fit.
std::optional<uint64_t> bigEndian(std::string_view data, uint64_t at, uint64_t size) {
  if (size == 0 || size > 8 || at > data.size() || data.size() - at < size) return std::nullopt;
  uint64_t value = 0;
  for (uint64_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(data[size_t(at + i)]);
  return value;
}

// Whether the dictionary keys of a binary property list are free of NUL characters. libplist
// aborts the process when it hands over such a key (its length and its C text disagree), and
// offers no reader that takes the length, so a list with one is refused before it is read, as is
// one whose tables do not hold together.
bool binaryKeysHoldNoNul(std::string_view data) {
  constexpr uint64_t kTrailer = 32, kHeader = 8;
  if (data.size() < kHeader + kTrailer) return false;
  const uint64_t trailer = data.size() - kTrailer;
  auto offsetSize = bigEndian(data, trailer + 6, 1), refSize = bigEndian(data, trailer + 7, 1);
  auto count = bigEndian(data, trailer + 8, 8), table = bigEndian(data, trailer + 24, 8);
  if (!offsetSize || !refSize || !count || !table || *offsetSize == 0 || *offsetSize > 8 || *refSize == 0 ||
      *refSize > 8 || *table > trailer || *count > (trailer - *table) / *offsetSize)
    return false;
  auto offsetOf = [&](uint64_t object) { return bigEndian(data, *table + object * *offsetSize, *offsetSize); };
  // An object's marker, and the count that follows it (in the low nibble, or as an integer object).
  struct Head {
    unsigned type;
    uint64_t count, body;
  };
  auto headAt = [&](uint64_t at) -> std::optional<Head> {
    auto marker = bigEndian(data, at, 1);
    if (!marker) return std::nullopt;
    Head head{unsigned(*marker >> 4), *marker & 0xF, at + 1};
    if (head.count == 0xF) {
      auto intMarker = bigEndian(data, at + 1, 1);
      if (!intMarker || (*intMarker >> 4) != 0x1 || (*intMarker & 0xF) > 3) return std::nullopt;
      uint64_t size = uint64_t(1) << (*intMarker & 0xF);
      auto value = bigEndian(data, at + 2, size);
      if (!value) return std::nullopt;
      head.count = *value;
      head.body = at + 2 + size;
    }
    return head;
  };
  // A well-formed list is read in one pass: each reference and each key once (keys are shared
  // between dictionaries). Tables that point many times into the same bytes would make the check
  // itself the attack, so a list that needs more is refused.
  uint64_t budget = 4 * uint64_t(data.size());
  auto spend = [&budget](uint64_t steps) {
    if (steps > budget) return false;
    budget -= steps;
    return true;
  };
  std::vector<bool> keyChecked(static_cast<size_t>(*count));
  for (uint64_t object = 0; object < *count; ++object) {
    auto at = offsetOf(object);
    if (!at || *at >= trailer) return false;
    auto head = headAt(*at);
    if (!head) return false;
    if (head->type != 0xD) continue;  // not a dictionary
    if (head->count > (trailer - std::min(head->body, trailer)) / *refSize || !spend(head->count)) return false;
    for (uint64_t k = 0; k < head->count; ++k) {
      auto keyObject = bigEndian(data, head->body + k * *refSize, *refSize);
      if (!keyObject || *keyObject >= *count) return false;
      if (keyChecked[size_t(*keyObject)]) continue;
      keyChecked[size_t(*keyObject)] = true;
      auto keyAt = offsetOf(*keyObject);
      if (!keyAt || *keyAt >= trailer) return false;
      auto key = headAt(*keyAt);
      if (!key) return false;
      const uint64_t unit = key->type == 0x5 ? 1 : key->type == 0x6 ? 2 : 0;  // ASCII or UTF-16 text
      if (unit == 0) continue;  // not a text: libplist refuses such a key itself
      if (key->body > trailer || key->count > (trailer - key->body) / unit || !spend(key->count)) return false;
      for (uint64_t i = 0; i < key->count; ++i) {
        bool nul = unit == 1 ? data[size_t(key->body + i)] == '\0'
                             : data[size_t(key->body + 2 * i)] == '\0' && data[size_t(key->body + 2 * i + 1)] == '\0';
        if (nul) return false;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<nlohmann::json> KZPlistDictionary(std::string_view data, KZPlistIntegers integers) {
  if (data.empty() || data.size() > UINT32_MAX) return std::nullopt;
  if (data.starts_with("bplist") && !binaryKeysHoldNoNul(data)) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &raw);
  PlistRef root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  auto converted = toJson(root.get(), integers, 0);
  if (converted.is_discarded()) return std::nullopt;
  return converted;
}
