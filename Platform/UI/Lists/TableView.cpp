/*
 * Shows a scrolling list of sectioned rows while holding cells just for the rows in sight. Counts
 * and heights from the data source and delegate go into geometry_, which then answers where a row
 * lies and which rows a span touches. The first layout pass loads the data; later passes and
 * scrolling run layoutVisible, which recycles cells that left the view, fetches cells for new rows
 * and places section headers and footers. visible_, headers_ and footers_ mirror what is on
 * screen, while selected_ outlives the cells, so a row scrolled away and back is still selected.
 */
#include "ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "ui/Diagnostics.h"
#include "ui/Screen.h"
#include "ui/Touch.h"

namespace ui {

namespace {
// More rows than this in one table is a data source's mistake, not a list anyone scrolls.
constexpr int64_t kMaxRows = 1'000'000;
}  // namespace

TableView::TableView(Rect frame, Style style) : ScrollView(frame), style_(style) {
  alwaysBounceVertical = true;
  setBackgroundColor(Color::white());
}

// Tables have to be owned by a shared_ptr: loading, layout and dequeuing call shared_from_this,
// which throws on an object without such an owner.
std::shared_ptr<TableView> TableView::make(Rect frame, Style style) {
  return std::make_shared<TableView>(frame, style);
}

TableView::~TableView() = default;

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
  // The same object is kept here under its table type and handed to ScrollView for the scrolling
  // side, so the two must change together.
  tableDelegate_ = delegate;
  ScrollView::setDelegate(delegate);
}

// Checks -----------------------------------------------------------------------------------------

bool TableView::checked(IndexPath indexPath, const char* what) const {
  // Callers stop on false, so a bad index path costs a warning and an empty result instead of a
  // lookup outside geometry_.
  if (geometry_.contains(indexPath)) return true;
  warn(std::string("TableView: ") + what + ": index path " + indexPath.description() + " is out of range");
  return false;
}

bool TableView::checkedSection(int64_t section, const char* what) const {
  if (section >= 0 && section < geometry_.numberOfSections()) return true;
  warn(std::string("TableView: ") + what + ": section " + std::to_string(section) + " is out of range");
  return false;
}

// Looks ----------------------------------------------------------------------------------------

void TableView::setSeparatorStyle(SeparatorStyle style) {
  separatorStyle_ = style;
  // Placing the visible cells again is enough: placeCell also styles cells that arrive later.
  for (auto& [indexPath, cell] : visible_) placeCell(*cell, indexPath);
}

void TableView::setSeparatorColor(Color color) {
  separatorColor_ = color;
  for (auto& [indexPath, cell] : visible_) placeCell(*cell, indexPath);
}

void TableView::replaceEdgeView(std::shared_ptr<View>& slot, std::shared_ptr<View> view) {
  if (slot) slot->removeFromSuperview();
  slot = std::move(view);
  if (slot) addSubview(slot);
  // A header's height shifts the rows below it, so the geometry is measured again, which asks the
  // data source and delegate anew. Before the first load there is nothing to correct, and
  // reloadData will measure the new view.
  if (loaded_) {
    rebuildGeometry();
    updateContentSize();
  }
  setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) { replaceEdgeView(tableHeaderView_, std::move(view)); }

void TableView::setTableFooterView(std::shared_ptr<View> view) { replaceEdgeView(tableFooterView_, std::move(view)); }

void TableView::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) {
    // Index 0 puts it behind the cells; layoutVisible counts on that when it inserts new cells at
    // index 1.
    insertSubview(backgroundView_, 0);
    backgroundView_->setFrame(bounds());
  }
}

// Cells and reuse --------------------------------------------------------------------------------

void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
  // Registering again replaces the factory but keeps the cells already waiting in the pool.
  pools_[reuseIdentifier].factory = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier) {
  auto it = pools_.find(reuseIdentifier);
  if (it == pools_.end()) return nullptr;
  auto& pool = it->second;
  std::shared_ptr<TableViewCell> cell;
  // A waiting cell is preferred to a new one. It comes back still hidden and usually still a
  // subview; layoutVisible shows it once it has a row.
  if (!pool.cells.empty()) {
    cell = std::move(pool.cells.back());
    pool.cells.pop_back();
  } else if (pool.factory) {
    cell = pool.factory(TableViewCell::Style::Default, reuseIdentifier);
    if (!cell) return nullptr;
    if (!cell->reuseIdentifier_) cell->reuseIdentifier_ = reuseIdentifier;
  } else {
    // A pool can exist without a factory, because recycle creates one for the identifier of a cell
    // that was never registered here.
    return nullptr;
  }
  cell->table_ = std::static_pointer_cast<TableView>(shared_from_this());
  return cell;
}

// Unlike the overload without an index path, this one does not return null: an unknown identifier
// gives a plain cell and a warning. The cell gets its row's frame at once, so the data source can
// fill it at its real size. An index path outside the geometry gets the default rowHeight at the
// top.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath) {
  auto cell = dequeueReusableCell(reuseIdentifier);
  if (!cell) {
    warn("TableView: no cell is registered for the reuse identifier \"" + reuseIdentifier + "\": a plain cell");
    cell = TableViewCell::make(TableViewCell::Style::Default, reuseIdentifier);
    cell->table_ = std::static_pointer_cast<TableView>(shared_from_this());
  }
  double height = geometry_.contains(indexPath) ? geometry_.rowHeight(indexPath) : rowHeight;
  double top = geometry_.contains(indexPath) ? geometry_.rowTop(indexPath) : 0;
  cell->setFrame({0, top, bounds().width(), height});
  return cell;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
  // Runs before the cell is pooled, so a cell taken out again carries no highlight or selection
  // from its former row.
  cell->prepareForReuse();
  if (cell->reuseIdentifier_) {
    // The cell stays a hidden subview while it waits: showing it again costs no tree change.
    cell->setHidden(true);
    pools_[*cell->reuseIdentifier_].cells.push_back(cell);
  } else {
    cell->removeFromSuperview();
    // Without an identifier the cell can't be pooled, so it is let go fully; clearing the owner
    // lets another table accept it.
    cell->table_.reset();
  }
}

// Fetches a row's cell and replaces an unusable answer with a blank one, so layoutVisible gets a
// cell to place whatever the data source does.
std::shared_ptr<TableViewCell> TableView::cellFromDataSource(IndexPath indexPath) {
  auto ds = dataSource();
  std::shared_ptr<TableViewCell> cell = ds ? ds->cellForRowAt(*this, indexPath) : nullptr;
  auto self = std::static_pointer_cast<TableView>(shared_from_this());
  auto blank = [&](const std::string& why) {
    warn("TableView: row " + indexPath.description() + ": " + why + "; it shows an empty row");
    auto b = TableViewCell::make();
    b->table_ = self;
    return b;
  };
  if (!cell) return blank("the data source gave no cell");
  // table_ is a weak reference: a cell whose former table is gone has no owner and is accepted.
  if (auto owner = cell->table_.lock(); owner && owner != self) {
    return blank("the cell belongs to another table");
  }
  // One view can't stand in two places. Accepting the same cell for a second row would move it
  // away from the first while visible_ still listed both.
  for (auto& [shown, other] : visible_) {
    if (other == cell) return blank("the cell is already shown at row " + shown.description());
  }
  // Adding an ancestor of the table as its subview would make a loop in the view tree.
  if (cell.get() == static_cast<View*>(this) || isDescendantOf(*cell)) return blank("the cell holds the table");
  cell->table_ = self;
  return cell;
}

void TableView::placeCell(TableViewCell& cell, IndexPath indexPath) {
  double width = bounds().width();
  double height = geometry_.rowHeight(indexPath);
  cell.setFrame({0, geometry_.rowTop(indexPath), width, height});
  auto separator = cell.separatorView();
  bool shows = separatorStyle_ == SeparatorStyle::SingleLine;
  separator->setHidden(!shows);
  if (shows) {
    // One device pixel in points: at scale 2 it is 0.5, so in a row 44 high the line sits at 43.5.
    // The lower bound of 1 keeps a scale below 1 from making the line thicker than a point.
    double hairline = 1 / std::max(1.0, Screen::main().scale());
    separator->setBackgroundColor(separatorColor_);
    separator->setFrame({separatorInset.left, height - hairline,
                         std::max(0.0, width - separatorInset.left - separatorInset.right), hairline});
    // Subviews the data source added to the cell later would otherwise cover the line.
    cell.bringSubviewToFront(separator);
  }
}

// Loading ----------------------------------------------------------------------------------------

void TableView::rebuildGeometry() {
  auto ds = dataSource();
  auto d = delegate();
  std::vector<TableGeometry::Section> sections;
  int64_t total = 0;
  int64_t count = ds ? ds->numberOfSections(*this) : 0;
  if (count < 0) {
    warn("TableView: the data source gave " + std::to_string(count) + " sections; none are shown");
    count = 0;
  }
  for (int64_t s = 0; s < count && total <= kMaxRows; ++s) {
    TableGeometry::Section section;
    int64_t rows = ds->numberOfRowsInSection(*this, s);
    // A section that would pass the limit is emptied, not cut short, and later ones may still fit:
    // with 600000, 500000 and 300000 rows the second shows none and the total ends at 900000. Its
    // header and footer are still measured.
    if (rows < 0 || total + rows > kMaxRows) {
      warn("TableView: section " + std::to_string(s) + " has " + std::to_string(rows) + " rows; none are shown");
      rows = 0;
    }
    total += rows;
    section.rowHeights.reserve(static_cast<size_t>(rows));
    for (int64_t r = 0; r < rows; ++r) {
      auto h = d ? d->heightForRowAt(*this, IndexPath::forRow(r, s)) : std::nullopt;
      section.rowHeights.push_back(h.value_or(rowHeight));
    }
    auto hh = d ? d->heightForHeaderInSection(*this, s) : std::nullopt;
    auto fh = d ? d->heightForFooterInSection(*this, s) : std::nullopt;
    section.headerHeight = hh.value_or(sectionHeaderHeight);
    section.footerHeight = fh.value_or(sectionFooterHeight);
    sections.push_back(std::move(section));
  }
  geometry_.reset(tableHeaderView_ ? tableHeaderView_->frame().height() : 0, sections,
                  tableFooterView_ ? tableFooterView_->frame().height() : 0);
}

void TableView::updateContentSize() { setContentSize({bounds().width(), geometry_.contentHeight()}); }

// Drops the cells, section views, selection and tracked touch, then measures anew. Cells are not
// fetched here but in the layout pass it requests, so several reloads in a row fetch cells once.
void TableView::reloadData() {
  // Holds the table while the data source and delegate run, in case they release the last outside
  // reference.
  auto keep = shared_from_this();
  // Set before the callbacks below, so that a call from them back into the table doesn't start
  // another load.
  loaded_ = true;
  for (auto& [indexPath, cell] : visible_) recycle(cell);
  visible_.clear();
  for (auto& [s, view] : headers_) view->removeFromSuperview();
  for (auto& [s, view] : footers_) view->removeFromSuperview();
  headers_.clear();
  footers_.clear();
  selected_.reset();
  // The recycled cells have already lost their highlight; this forgets the touch, so lifting the
  // finger won't select a row of the new data.
  endTouchHighlight();
  rebuildGeometry();
  updateContentSize();
  reloadPending_ = true;
  setNeedsLayout();
}

// Measures and fetches the given rows again without asking for row counts, so it suits changed
// content, not added or removed rows. Paths out of range are skipped.
void TableView::reloadRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation) {
  auto keep = shared_from_this();
  if (!loaded_) return reloadData();
  auto d = delegate();
  std::vector<IndexPath> reloaded;
  for (auto indexPath : indexPaths) {
    if (!checked(indexPath, "reloadRows")) continue;
    auto h = d ? d->heightForRowAt(*this, indexPath) : std::nullopt;
    geometry_.setRowHeight(indexPath, h.value_or(rowHeight));
    // Taking the cell out of visible_ is what makes layoutVisible ask the data source for it
    // again.
    if (auto it = visible_.find(indexPath); it != visible_.end()) {
      recycle(it->second);
      visible_.erase(it);
    }
    reloaded.push_back(indexPath);
  }
  updateContentSize();
  // Runs at once instead of waiting for a layout pass, because the fade below needs the new cells
  // in visible_.
  layoutVisible();
  // Any other animation value gives the same fade-in.
  if (animation == RowAnimation::None) return;
  for (auto indexPath : reloaded) {
    auto it = visible_.find(indexPath);
    if (it == visible_.end()) continue;
    auto cell = it->second;
    cell->setAlpha(0);
    View::animate(kRowAnimationDuration, [cell] { cell->setAlpha(1); });
  }
}

// Layout -----------------------------------------------------------------------------------------

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // The first layout loads the data, so a data source can be set at any time before it without a
  // call to reloadData.
  if (!loaded_) reloadData();
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (!(contentSize().width == bounds().width())) updateContentSize();
  placeTableHeaderAndFooter();
  layoutVisible();
}

void TableView::contentOffsetDidChange() {
  // The bounds move with the scroll offset, so the background must follow them to stay still on
  // screen.
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (loaded_) layoutVisible();
}

void TableView::placeTableHeaderAndFooter() {
  double width = bounds().width();
  if (tableHeaderView_) tableHeaderView_->setFrame({0, 0, width, tableHeaderView_->frame().height()});
  if (tableFooterView_) {
    tableFooterView_->setFrame({0, geometry_.tableFooterTop(), width, tableFooterView_->frame().height()});
  }
}

// Brings visible_ in line with the rows the bounds touch. Rows that stay keep their cell and are
// just placed again, as their top or height may have changed.
void TableView::layoutVisible() {
  auto keep = shared_from_this();
  Rect b = bounds();
  auto rows = geometry_.rowsIn(b.minY(), b.maxY());
  for (auto it = visible_.begin(); it != visible_.end();) {
    // The binary search needs the rows in ascending order, as geometry_ returns them.
    if (std::binary_search(rows.begin(), rows.end(), it->first)) {
      ++it;
    } else {
      // Recycling comes before fetching, so a cell that just left at one edge can serve the row
      // entering at the other in the same pass.
      recycle(it->second);
      it = visible_.erase(it);
    }
  }
  // New cells go in low, above the background if there is one, so that section headers and footers
  // stay in front of them.
  size_t cellIndex = backgroundView_ ? 1 : 0;
  for (auto indexPath : rows) {
    auto it = visible_.find(indexPath);
    if (it != visible_.end()) {
      placeCell(*it->second, indexPath);
      continue;
    }
    auto cell = cellFromDataSource(indexPath);
    // Stored before willDisplayCell runs, so a delegate that looks the row up finds this cell.
    visible_[indexPath] = cell;
    if (cell->superview().get() != this) insertSubview(cell, cellIndex);
    cell->setHidden(false);
    // The state comes from selected_, since a reused cell was cleared by recycle. An empty
    // selected_ equals no index path.
    cell->setSelected(selected_ == indexPath, false);
    placeCell(*cell, indexPath);
    // Told for newly fetched cells, not on each pass, and after placing, so the delegate sees the
    // final frame.
    if (auto d = delegate()) d->willDisplayCell(*this, *cell, indexPath);
  }
  layoutSectionViews(b.minY(), b.maxY());
  reloadPending_ = false;
}

void TableView::layoutSectionViews(double top, double bottom) {
  auto sections = geometry_.sectionsIn(top, bottom);
  auto inSight = [&](int64_t s) { return std::binary_search(sections.begin(), sections.end(), s); };
  for (auto* views : {&headers_, &footers_}) {
    for (auto it = views->begin(); it != views->end();) {
      if (inSight(it->first)) {
        ++it;
      } else {
        it->second->removeFromSuperview();
        it = views->erase(it);
      }
    }
  }
  auto d = delegate();
  double width = bounds().width();
  double visibleTop = top + contentInset().top;
  double visibleBottom = bottom - contentInset().bottom;
  for (int64_t s : sections) {
    double sectionTop = geometry_.sectionTop(s), footerTop = geometry_.footerTop(s);
    double hh = geometry_.headerHeight(s), fh = geometry_.footerHeight(s);
    if (hh > 0) {
      // The lookup adds an empty entry, which is erased again below when there is no view. The
      // delegate is asked once while a section stays in sight, or again on each pass if it gave
      // none.
      auto& view = headers_[s];
      if (!view && d) view = d->viewForHeaderInSection(*this, s);
      if (view) {
        if (view->superview().get() != this) addSubview(view);
        // Stays at the top edge while its section passes, pushed up by the section's end.
        double y = std::max(sectionTop, std::min(visibleTop, footerTop - hh));
        // With the section at 100, a header 30 high and the footer at 500, a visible top of 50
        // gives 100, 300 gives 300, and 490 gives 470.
        view->setFrame({0, y, width, hh});
      } else {
        headers_.erase(s);
      }
    }
    if (fh > 0) {
      auto& view = footers_[s];
      if (!view && d) view = d->viewForFooterInSection(*this, s);
      if (view) {
        if (view->superview().get() != this) addSubview(view);
        // The mirror image for the bottom edge: with that section and a footer 20 high, a visible
        // bottom of 400 gives 380, 600 gives its resting place 500, and 110 gives 130, just under
        // the header's place.
        double y = std::min(footerTop, std::max(visibleBottom - fh, sectionTop + hh));
        view->setFrame({0, y, width, fh});
      } else {
        footers_.erase(s);
      }
    }
  }
}

// Queries ----------------------------------------------------------------------------------------

Rect TableView::rectForRow(IndexPath indexPath) const {
  if (!checked(indexPath, "rectForRow")) return {};
  return {0, geometry_.rowTop(indexPath), bounds().width(), geometry_.rowHeight(indexPath)};
}

Rect TableView::rectForSection(int64_t section) const {
  if (!checkedSection(section, "rectForSection")) return {};
  return {0, geometry_.sectionTop(section), bounds().width(),
          geometry_.sectionBottom(section) - geometry_.sectionTop(section)};
}

// Gives the header's resting place at the section's top, not where it is while held at the edge.
Rect TableView::rectForHeaderInSection(int64_t section) const {
  if (!checkedSection(section, "rectForHeaderInSection")) return {};
  return {0, geometry_.sectionTop(section), bounds().width(), geometry_.headerHeight(section)};
}

Rect TableView::rectForFooterInSection(int64_t section) const {
  if (!checkedSection(section, "rectForFooterInSection")) return {};
  return {0, geometry_.footerTop(section), bounds().width(), geometry_.footerHeight(section)};
}

std::optional<IndexPath> TableView::indexPathForRowAt(Point point) const {
  if (point.x < 0 || point.x >= bounds().width()) return std::nullopt;
  return geometry_.rowAt(point.y);
}

std::vector<IndexPath> TableView::indexPathsForRowsIn(const Rect& rect) const {
  return geometry_.rowsIn(rect.minY(), rect.maxY());
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
  // Pending layout is run first, here and in the queries below, so that visible_ matches the
  // current data and offset.
  layoutIfNeeded();
  for (auto& [indexPath, shown] : visible_)
    if (shown.get() == &cell) return indexPath;
  return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath indexPath) {
  layoutIfNeeded();
  auto it = visible_.find(indexPath);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
  layoutIfNeeded();
  std::vector<std::shared_ptr<TableViewCell>> cells;
  for (auto& [indexPath, cell] : visible_) cells.push_back(cell);
  return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  layoutIfNeeded();
  std::vector<IndexPath> rows;
  for (auto& [indexPath, cell] : visible_) rows.push_back(indexPath);
  return rows;
}

std::shared_ptr<View> TableView::headerViewForSection(int64_t section) {
  layoutIfNeeded();
  auto it = headers_.find(section);
  return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int64_t section) {
  layoutIfNeeded();
  auto it = footers_.find(section);
  return it == footers_.end() ? nullptr : it->second;
}

// Scrolling and selection ----------------------------------------------------------------------

void TableView::scrollToRow(IndexPath indexPath, ScrollPosition position, bool animated) {
  // Row positions are needed now, even if no layout has happened yet.
  if (!loaded_) reloadData();
  if (!checked(indexPath, "scrollToRow")) return;
  Rect row = rectForRow(indexPath);
  Rect b = bounds();
  EdgeInsets inset = contentInset();
  double y = contentOffset().y;
  switch (position) {
    // For a row from 880 to 924 in a view 400 high without insets, Top gives 880, Middle 702 and
    // Bottom 524.
    case ScrollPosition::Top: y = row.minY() - inset.top; break;
    case ScrollPosition::Middle: y = row.midY() - b.height() / 2; break;
    case ScrollPosition::Bottom: y = row.maxY() - b.height() + inset.bottom; break;
    case ScrollPosition::None:
      // None moves just as far as needed and not at all for a row in full view. The top edge is
      // tested first, so it wins for a row that sticks out at both ends.
      if (row.minY() < b.minY() + inset.top) {
        y = row.minY() - inset.top;
      } else if (row.maxY() > b.maxY() - inset.bottom) {
        y = row.maxY() - b.height() + inset.bottom;
      }
      break;
  }
  // Rows near either end can't reach the asked position; the offset stops at the scrolling limits.
  y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
  setContentOffset({contentOffset().x, y}, animated);
}

// Selects from code: unlike a tap, it doesn't call the delegate's didSelectRowAt or
// didDeselectRowAt. No index path clears the selection.
void TableView::selectRow(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position) {
  if (!indexPath) {
    if (selected_) deselectRow(*selected_, animated);
    return;
  }
  if (!checked(*indexPath, "selectRow")) return;
  if (selected_ && *selected_ != *indexPath) deselectRow(*selected_, animated);
  // Set before cellForRow, whose layout pass may create the cell and reads selected_ to do so.
  selected_ = indexPath;
  if (auto cell = cellForRow(*indexPath)) cell->setSelected(true, animated);
  if (position != ScrollPosition::None) scrollToRow(*indexPath, position, animated);
}

void TableView::deselectRow(IndexPath indexPath, bool animated) {
  if (selected_ != indexPath) return;
  selected_.reset();
  // A row out of sight needs no update: its cell was cleared when recycled, and the next one reads
  // selected_.
  if (auto it = visible_.find(indexPath); it != visible_.end()) it->second->setSelected(false, animated);
}

// Touches ------------------------------------------------------------------------------------

void TableView::endTouchHighlight() {
  if (touchRow_) {
    if (auto it = visible_.find(*touchRow_); it != visible_.end()) it->second->setHighlighted(false, false);
  }
  touchRow_.reset();
  // Zero stands for no tracked touch; touchesBegan tests for it.
  touchId_ = 0;
}

void TableView::touchesBegan(const TouchSet& touches) {
  // One touch is tracked at a time; further fingers are ignored until it ends or is cancelled.
  if (touches.empty() || touchId_ != 0 || !allowsSelection) return;
  auto& touch = touches.front();
  auto row = indexPathForRowAt(touch->location(this));
  if (!row) return;
  // A refusal here also prevents selection, because touchesEnded acts on touchRow_ alone.
  if (auto d = delegate(); d && !d->shouldHighlightRowAt(*this, *row)) return;
  auto it = visible_.find(*row);
  if (it == visible_.end()) return;
  touchRow_ = row;
  touchId_ = touch->identifier;
  it->second->setHighlighted(true, false);
}

// Moving leaves the highlight as it is; touchesEnded decides by where the finger lifts.
void TableView::touchesMoved(const TouchSet& /*touches*/) {}

void TableView::touchesEnded(const TouchSet& touches) {
  auto keep = shared_from_this();
  for (auto& touch : touches) {
    if (touch->identifier != touchId_ || !touchRow_) continue;
    IndexPath row = *touchRow_;
    // Worked out before endTouchHighlight clears the tracked row; lifting outside the row selects
    // nothing.
    bool inside = rectForRow(row).contains(touch->location(this));
    endTouchHighlight();
    if (!inside) return;
    // The old row is deselected and reported before the new one is selected. Tapping the selected
    // row again skips this but still reports didSelectRowAt.
    if (selected_ && *selected_ != row) {
      IndexPath old = *selected_;
      deselectRow(old, false);
      if (auto d = delegate()) d->didDeselectRowAt(*this, old);
    }
    selected_ = row;
    if (auto it = visible_.find(row); it != visible_.end()) it->second->setSelected(true, false);
    if (auto d = delegate()) d->didSelectRowAt(*this, row);
    return;
  }
}

void TableView::touchesCancelled(const TouchSet& touches) {
  for (auto& touch : touches)
    if (touch->identifier == touchId_) endTouchHighlight();
}

}  // namespace ui
