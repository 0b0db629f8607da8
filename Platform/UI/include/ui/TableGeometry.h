#pragma once
// Where everything of a plain table lies along its content: the table header, then per section
// its header, its rows and its footer, then the table footer. Offsets are kept as running sums,
// so the rows in a visible band are found by binary search and a long table scrolls in
// logarithmic time per step.
#include <cstddef>
#include <optional>
#include <vector>

#include "ui/IndexPath.h"

namespace ui {

class TableGeometry {
 public:
  struct Section {
    double headerHeight = 0;
    std::vector<double> rowHeights;
    double footerHeight = 0;
  };

  // Heights below 0, NaN or infinite count as 0: a bad answer of a data source must not move
  // every row after it to nowhere.
  void reset(double tableHeaderHeight, const std::vector<Section>& sections, double tableFooterHeight);
  // One row's new height (a single-row reload); the offsets after it follow.
  void setRowHeight(IndexPath indexPath, double height);

  int64_t numberOfSections() const { return static_cast<int64_t>(sections_.size()); }
  int64_t numberOfRows(int64_t section) const;
  bool contains(IndexPath indexPath) const;
  int64_t totalRows() const { return static_cast<int64_t>(rowTops_.size()); }

  double contentHeight() const { return contentHeight_; }
  double tableHeaderHeight() const { return tableHeaderHeight_; }
  double tableFooterTop() const { return contentHeight_ - tableFooterHeight_; }

  // Positions along the content; the index must be valid (see contains()).
  double sectionTop(int64_t section) const { return sections_[section].top; }
  double sectionBottom(int64_t section) const { return sections_[section].bottom; }
  double headerHeight(int64_t section) const { return sections_[section].headerHeight; }
  double footerHeight(int64_t section) const { return sections_[section].footerHeight; }
  double footerTop(int64_t section) const { return sections_[section].bottom - sections_[section].footerHeight; }
  double rowTop(IndexPath indexPath) const { return rowTops_[flat(indexPath)]; }
  double rowHeight(IndexPath indexPath) const { return rowHeights_[flat(indexPath)]; }

  // The rows of non-zero height that overlap [top, bottom), in order.
  std::vector<IndexPath> rowsIn(double top, double bottom) const;
  // The sections whose extent (header to footer) overlaps [top, bottom).
  std::vector<int64_t> sectionsIn(double top, double bottom) const;
  // The row under a content y, if any.
  std::optional<IndexPath> rowAt(double y) const;

 private:
  struct SectionSpan {
    double headerHeight = 0;
    double footerHeight = 0;
    double top = 0;
    double bottom = 0;
    size_t firstRow = 0;  // flat index of its first row
    size_t rowCount = 0;
  };
  size_t flat(IndexPath indexPath) const { return sections_[indexPath.section].firstRow + indexPath.item; }
  IndexPath pathOf(size_t flatIndex) const;
  void recompute(size_t fromSection);

  double tableHeaderHeight_ = 0;
  double tableFooterHeight_ = 0;
  double contentHeight_ = 0;
  std::vector<SectionSpan> sections_;
  std::vector<double> rowHeights_;
  std::vector<double> rowTops_;
  std::vector<double> rowBottoms_;
};

}  // namespace ui
