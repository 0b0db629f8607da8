#pragma once
// Small UTF-8 helpers for code that counts characters as the phone platform's texts do (UTF-16 code units).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kzutf8 {

// True for well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValid(std::string_view text);

// One character of a text: its bytes and how many UTF-16 code units it counts for. A byte that does not
// start a well-formed sequence is a character of its own, counting one unit.
struct Character {
  std::string_view bytes;
  int units;
};
std::vector<Character> characters(std::string_view text);

}  // namespace kzutf8
