#pragma once
// Property lists read into JSON values: the dictionaries of cloud replies (XML or binary) and the
// header files of the reply cache.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

// How the list's integers (unsigned 64-bit in libplist) become JSON numbers.
enum class KZPlistIntegers {
  Unsigned,  // as they stand (replies)
  Signed,    // as the signed values our own header files store in them (negative numbers too)
};

// The dictionary at the root of a property list: texts, numbers, booleans, data (a binary value),
// arrays and dictionaries. None when the bytes are no property list or its root is no dictionary,
// when it nests deeper than a JSON reply may, or when it holds a text or key that is not UTF-8
// (the JSON reader refuses such text too, and a value kept with it would throw wherever it is
// written out later: cache, log, hooks).
std::optional<nlohmann::json> KZPlistDictionary(std::string_view data, KZPlistIntegers integers);
