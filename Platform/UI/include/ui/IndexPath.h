#pragma once
// The place of a row (tables) or an item (collections): a section and a position in it.
#include <compare>
#include <cstdint>
#include <string>

namespace ui {

struct IndexPath {
  int64_t section = 0;
  int64_t item = 0;  // the row, in a table

  static IndexPath forRow(int64_t row, int64_t section) { return {section, row}; }
  static IndexPath forItem(int64_t item, int64_t section) { return {section, item}; }
  int64_t row() const { return item; }

  // Sections first, then positions: the order of a list from top to bottom.
  auto operator<=>(const IndexPath&) const = default;
  bool operator==(const IndexPath&) const = default;
  std::string description() const;  // "{section, item}" for log lines
};

}  // namespace ui
