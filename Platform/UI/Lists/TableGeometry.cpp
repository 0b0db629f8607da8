/*
 * Turns the heights of a table's header, sections and rows into vertical positions and answers
 * which rows or sections lie at a height or in a band. Rows of all sections are stored in flat
 * arrays, and each section remembers where its rows start and how many it has. reset() fills the
 * heights and recompute() derives the running tops and bottoms. Lookups are binary searches over
 * these, so they rely on positions that never decrease.
 */
#include "ui/TableGeometry.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// Negative, NaN and infinite heights become 0; otherwise the positions could run backwards or turn
// into NaN and break the searches.
double sane(double height) { return std::isfinite(height) && height > 0 ? height : 0; }
}  // namespace

void TableGeometry::reset(double tableHeaderHeight, const std::vector<Section>& sections, double tableFooterHeight) {
  tableHeaderHeight_ = sane(tableHeaderHeight);
  tableFooterHeight_ = sane(tableFooterHeight);
  sections_.clear();
  sections_.reserve(sections.size());
  rowHeights_.clear();
  for (auto& section : sections) {
    SectionSpan span;
    span.headerHeight = sane(section.headerHeight);
    span.footerHeight = sane(section.footerHeight);
    span.firstRow = rowHeights_.size();
    span.rowCount = section.rowHeights.size();
    for (double height : section.rowHeights) rowHeights_.push_back(sane(height));
    sections_.push_back(span);
  }
  // Both arrays need their full size first, because recompute() writes them by index.
  rowTops_.assign(rowHeights_.size(), 0);
  rowBottoms_.assign(rowHeights_.size(), 0);
  recompute(0);
}

void TableGeometry::recompute(size_t fromSection) {
  // Starts from the end of the section before, whose position must be valid. With a table header
  // of 10, a section header of 20 and two rows of 44, the rows span 30 to 74 and 74 to 118.
  double y = fromSection == 0 ? tableHeaderHeight_ : sections_[fromSection - 1].bottom;
  for (size_t s = fromSection; s < sections_.size(); ++s) {
    auto& span = sections_[s];
    span.top = y;
    y += span.headerHeight;
    for (size_t r = span.firstRow; r < span.firstRow + span.rowCount; ++r) {
      rowTops_[r] = y;
      y += rowHeights_[r];
      rowBottoms_[r] = y;
    }
    y += span.footerHeight;
    span.bottom = y;
  }
  contentHeight_ = y + tableFooterHeight_;
}

void TableGeometry::setRowHeight(IndexPath indexPath, double height) {
  if (!contains(indexPath)) return;
  rowHeights_[flat(indexPath)] = sane(height);
  // Sections above the changed row keep their positions, so the work starts at its own section.
  recompute(static_cast<size_t>(indexPath.section));
}

int64_t TableGeometry::numberOfRows(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return static_cast<int64_t>(sections_[section].rowCount);
}

bool TableGeometry::contains(IndexPath indexPath) const {
  return indexPath.section >= 0 && indexPath.section < numberOfSections() && indexPath.item >= 0 &&
         indexPath.item < numberOfRows(indexPath.section);
}

IndexPath TableGeometry::pathOf(size_t flatIndex) const {
  // The last section whose first row is at or before the flat index, skipping empty sections.
  auto it = std::upper_bound(sections_.begin(), sections_.end(), flatIndex,
                             [](size_t index, const SectionSpan& span) { return index < span.firstRow; });
  // The flat index must belong to an existing row. With row counts 2, 0 and 3 the sections start
  // at 0, 2 and 2; index 2 finds the end and steps back to the third section, row 0, past the
  // empty one.
  size_t section = static_cast<size_t>(it - sections_.begin()) - 1;
  while (sections_[section].rowCount == 0 || flatIndex >= sections_[section].firstRow + sections_[section].rowCount) {
    --section;
  }
  return IndexPath::forRow(static_cast<int64_t>(flatIndex - sections_[section].firstRow),
                           static_cast<int64_t>(section));
}

std::vector<IndexPath> TableGeometry::rowsIn(double top, double bottom) const {
  std::vector<IndexPath> rows;
  // Written so that a NaN bound also gives an empty result.
  if (!(bottom > top)) return rows;
  // First row whose bottom lies below the band's top.
  auto first = std::upper_bound(rowBottoms_.begin(), rowBottoms_.end(), top);
  // Rows that merely touch the band are left out: for rows 30 to 74 and 74 to 118, the band from
  // 74 to 100 gives just the second.
  for (size_t i = static_cast<size_t>(first - rowBottoms_.begin()); i < rowTops_.size() && rowTops_[i] < bottom; ++i) {
    if (rowHeights_[i] > 0) rows.push_back(pathOf(i));
  }
  return rows;
}

std::vector<int64_t> TableGeometry::sectionsIn(double top, double bottom) const {
  std::vector<int64_t> found;
  if (!(bottom > top)) return found;
  auto first = std::upper_bound(sections_.begin(), sections_.end(), top,
                                [](double y, const SectionSpan& span) { return y < span.bottom; });
  for (auto it = first; it != sections_.end() && it->top < bottom; ++it) {
    // Section headers and footers count here, so a section without rows is found if it has any
    // height.
    if (it->bottom > it->top) found.push_back(it - sections_.begin());
  }
  return found;
}

std::optional<IndexPath> TableGeometry::rowAt(double y) const {
  // A border belongs to the row below it: with rows 30 to 74 and 74 to 118, 74 gives the second
  // row.
  auto it = std::upper_bound(rowBottoms_.begin(), rowBottoms_.end(), y);
  if (it == rowBottoms_.end()) return std::nullopt;
  size_t i = static_cast<size_t>(it - rowBottoms_.begin());
  // A row that starts below y means y lies on a header or footer, so there is no row to return.
  if (rowTops_[i] > y || rowHeights_[i] <= 0) return std::nullopt;
  return pathOf(i);
}

}  // namespace ui
