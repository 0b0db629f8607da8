#pragma once
// A plain table: sections of rows, each section with an optional header and footer view, the
// whole between an optional table header and footer view. reloadData asks the data source for the
// counts and the delegate for the heights at once (the content size is known when it returns);
// rows get their cells only while they are in sight: scrolling hands the cells that leave at the
// top or bottom back to the reuse pool of their identifier, and the data source dequeues them
// again for the rows that come in. Section headers and footers stay in sight at the top and
// bottom edges while their section passes, as in a plain table.
//
// A touch on a row highlights it; lifting the finger on it selects it and tells the delegate
// (a drag that begins instead, or a recogniser of the row that takes the touch, cancels it).
//
// Bad input is refused with a warning, never a crash: an index path out of range, a cell that
// belongs to another table or is shown twice, a cell the data source does not give.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/IndexPath.h"
#include "ui/ScrollView.h"
#include "ui/TableGeometry.h"
#include "ui/TableViewCell.h"

namespace ui {

class TableView;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int64_t numberOfSections(TableView& /*tableView*/) { return 1; }
  virtual int64_t numberOfRowsInSection(TableView& tableView, int64_t section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRowAt(TableView& tableView, IndexPath indexPath) = 0;
};

// Every operation is optional; a height of nothing means "not answered" (the table's own
// rowHeight, sectionHeaderHeight or sectionFooterHeight is used).
class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<double> heightForRowAt(TableView& /*tableView*/, IndexPath /*indexPath*/) {
    return std::nullopt;
  }
  virtual std::optional<double> heightForHeaderInSection(TableView& /*tableView*/, int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<double> heightForFooterInSection(TableView& /*tableView*/, int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::shared_ptr<View> viewForHeaderInSection(TableView& /*tableView*/, int64_t /*section*/) {
    return nullptr;
  }
  virtual std::shared_ptr<View> viewForFooterInSection(TableView& /*tableView*/, int64_t /*section*/) {
    return nullptr;
  }
  virtual void willDisplayCell(TableView& /*tableView*/, TableViewCell& /*cell*/, IndexPath /*indexPath*/) {}
  virtual bool shouldHighlightRowAt(TableView& /*tableView*/, IndexPath /*indexPath*/) { return true; }
  virtual void didSelectRowAt(TableView& /*tableView*/, IndexPath /*indexPath*/) {}
  virtual void didDeselectRowAt(TableView& /*tableView*/, IndexPath /*indexPath*/) {}
};

class TableView : public ScrollView {
 public:
  enum class Style { Plain, Grouped };
  enum class SeparatorStyle { None, SingleLine };
  enum class RowAnimation { None, Fade, Right, Left, Top, Bottom, Middle, Automatic };
  enum class ScrollPosition { None, Top, Middle, Bottom };
  using CellFactory = std::function<std::shared_ptr<TableViewCell>(TableViewCell::Style, const std::string&)>;
  // The fade of a reloaded row.
  static constexpr double kRowAnimationDuration = 0.25;

  // Grouped tables are laid out as plain ones.
  explicit TableView(Rect frame = {}, Style style = Style::Plain);
  static std::shared_ptr<TableView> make(Rect frame = {}, Style style = Style::Plain);
  ~TableView() override;
  Style style() const { return style_; }

  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) { dataSource_ = dataSource; }
  std::shared_ptr<TableViewDelegate> delegate() const { return tableDelegate_.lock(); }
  void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

  double rowHeight = 44;
  double sectionHeaderHeight = 0;
  double sectionFooterHeight = 0;
  bool allowsSelection = true;
  SeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(SeparatorStyle style);
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(Color color);
  EdgeInsets separatorInset{0, 15, 0, 0};

  // Views above the first section and below the last; their heights are their frames' heights.
  std::shared_ptr<View> tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<View> view);
  std::shared_ptr<View> tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<View> view);
  // Fills the table's bounds behind everything, without scrolling.
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);

  // Cells by reuse identifier: a class, made with its (style, identifier) constructor, or a factory.
  template <typename Cell>
  void registerCell(const std::string& reuseIdentifier) {
    registerCell(reuseIdentifier, [](TableViewCell::Style style, const std::string& id) {
      return std::static_pointer_cast<TableViewCell>(std::make_shared<Cell>(style, id));
    });
  }
  void registerCell(const std::string& reuseIdentifier, CellFactory factory);
  // A cell from the reuse pool, else a new one from the registration; nothing without either.
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier);
  // The same, sized to the table's width and the row's height. Without a registration it warns
  // and gives a plain cell, so the row still shows.
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);

  // Asks the data source and the delegate again; the content size is set before it returns and
  // the visible rows get their cells at the next layout (or the next query below).
  void reloadData();
  // Asks again for these rows only: their heights, and their cells when they are in sight (a
  // fade shows the new cell over kRowAnimationDuration).
  void reloadRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);

  int64_t numberOfSections() const { return geometry_.numberOfSections(); }
  int64_t numberOfRowsInSection(int64_t section) const { return geometry_.numberOfRows(section); }

  // Rectangles in content coordinates; an index out of range gives a zero rectangle (warned).
  Rect rectForRow(IndexPath indexPath) const;
  Rect rectForSection(int64_t section) const;
  Rect rectForHeaderInSection(int64_t section) const;
  Rect rectForFooterInSection(int64_t section) const;
  std::optional<IndexPath> indexPathForRowAt(Point point) const;
  std::vector<IndexPath> indexPathsForRowsIn(const Rect& rect) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);

  // Only rows in sight have cells: nothing for any other row.
  std::shared_ptr<TableViewCell> cellForRow(IndexPath indexPath);
  std::vector<std::shared_ptr<TableViewCell>> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::shared_ptr<View> headerViewForSection(int64_t section);
  std::shared_ptr<View> footerViewForSection(int64_t section);

  void scrollToRow(IndexPath indexPath, ScrollPosition position, bool animated);
  // Selection made by code does not tell the delegate, as on the phone.
  void selectRow(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position);
  void deselectRow(IndexPath indexPath, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

  void layoutSubviews() override;
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

 protected:
  void contentOffsetDidChange() override;

 private:
  struct Pool {
    CellFactory factory;
    std::vector<std::shared_ptr<TableViewCell>> cells;
  };
  void rebuildGeometry();
  void updateContentSize();
  // Brings the cells, section headers and footers in line with what is in sight.
  void layoutVisible();
  void recycle(const std::shared_ptr<TableViewCell>& cell);
  std::shared_ptr<TableViewCell> cellFromDataSource(IndexPath indexPath);
  void placeCell(TableViewCell& cell, IndexPath indexPath);
  void layoutSectionViews(double top, double bottom);
  void placeTableHeaderAndFooter();
  // Puts a table header or footer view in its slot; the heights follow.
  void replaceEdgeView(std::shared_ptr<View>& slot, std::shared_ptr<View> view);
  bool checked(IndexPath indexPath, const char* what) const;
  bool checkedSection(int64_t section, const char* what) const;
  void endTouchHighlight();

  Style style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  SeparatorStyle separatorStyle_ = SeparatorStyle::SingleLine;
  Color separatorColor_ = Color::grey(0.78);
  std::shared_ptr<View> tableHeaderView_;
  std::shared_ptr<View> tableFooterView_;
  std::shared_ptr<View> backgroundView_;

  TableGeometry geometry_;
  bool loaded_ = false;         // the data source has been asked at least once
  bool reloadPending_ = false;  // visible cells must be asked for again
  std::unordered_map<std::string, Pool> pools_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<int64_t, std::shared_ptr<View>> headers_;
  std::map<int64_t, std::shared_ptr<View>> footers_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> touchRow_;  // the row a touch highlights
  uint64_t touchId_ = 0;
};

}  // namespace ui
