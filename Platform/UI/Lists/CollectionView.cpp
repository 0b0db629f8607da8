/*
 * Shows the items of a data source in a scroll view while holding views just for the elements that
 * the layout places inside the bounds. Counts come from the data source, the layout turns them
 * into attributes, and layoutVisible compares those with the views on hand, recycles what has left
 * and asks for what is new. countsLoaded_ and layoutPrepared_ mark what is stale, so the work
 * waits until something needs it. Batch updates map old index paths to new ones and animate the
 * difference. Touches lead to highlight and then selection. The view must be owned by a
 * shared_ptr.
 */
#include "ui/CollectionView.h"

#include <algorithm>
#include <set>

#include "platform/RunLoop.h"
#include "ui/Diagnostics.h"
#include "ui/Touch.h"

namespace ui {

namespace {
// Limits the number of sections and, separately, the total number of items.
constexpr int64_t kMaxItems = 1'000'000;
using Action = CollectionViewUpdateItem::Action;
}  // namespace

// Cells --------------------------------------------------------------------------------------------

std::shared_ptr<View> CollectionViewCell::contentView() {
  // Made on first use. The content goes in front of whichever backgrounds exist: at index 2 with
  // both, 1 with one, 0 with none.
  if (!contentView_) {
    contentView_ = View::make(bounds());
    contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    insertSubview(contentView_, (backgroundView_ ? 1 : 0) + (selectedBackgroundView_ ? 1 : 0));
  }
  return contentView_;
}

// The view that is replaced leaves the tree first. Null just takes the background away.
void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) {
    insertSubview(backgroundView_, 0);
    backgroundView_->setFrame(bounds());
  }
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  if (selectedBackgroundView_) {
    insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
    selectedBackgroundView_->setFrame(bounds());
  }
  // A background set on a cell that is already selected has to show at once, and on any other cell
  // it has to start hidden.
  updateSelectedBackground();
}

void CollectionViewCell::updateSelectedBackground() {
  if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(highlighted_ || selected_));
}

void CollectionViewCell::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  updateSelectedBackground();
}

void CollectionViewCell::setSelected(bool selected) {
  selected_ = selected;
  updateSelectedBackground();
}

// Both states belong to the item that was shown, not to the cell. Without this a pooled cell would
// bring them along to its next item.
void CollectionViewCell::prepareForReuse() {
  setHighlighted(false);
  setSelected(false);
}

void CollectionViewCell::layoutSubviews() {
  // Reads the field and not contentView(), so laying out a cell does not create a content view
  // nobody asked for.
  if (contentView_) contentView_->setFrame(bounds());
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
}

// Set-up -----------------------------------------------------------------------------------------

CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame), layout_(std::move(layout)) {
  setBackgroundColor(Color::black());
  if (!layout_) {
    warn("CollectionView: made without a layout; it shows nothing until it gets one");
    // A plain layout stands in, so layout_ is never null after construction and the code below can
    // use it without a check.
    layout_ = std::make_shared<CollectionViewLayout>();
  }
}

std::shared_ptr<CollectionView> CollectionView::make(Rect frame, std::shared_ptr<CollectionViewLayout> layout) {
  auto view = std::make_shared<CollectionView>(frame, std::move(layout));
  // The link back to the view is set here because an object has no shared_ptr to itself inside its
  // own constructor.
  view->layout_->collectionView_ = view;
  return view;
}

CollectionView::~CollectionView() = default;

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
  if (!layout) {
    warn("CollectionView: refused an empty layout");
    return;
  }
  // Cut only when the old layout still points here, since it may have been given to another view
  // in the meantime.
  if (auto old = layout_; old && old->collectionView().get() == this) old->collectionView_.reset();
  layout_ = std::move(layout);
  // The new layout gets its link to this view in prepareLayoutIfNeeded, so nothing is computed
  // yet.
  layoutInvalidated();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
  collectionDelegate_ = delegate;
  // The scroll view keeps its own reference for the scrolling calls, so both have to be set
  // together.
  ScrollView::setDelegate(delegate);
}

// Just marks the layout as stale. Several invalidations before the next layout pass cost one
// prepareLayout.
void CollectionView::layoutInvalidated() {
  layoutPrepared_ = false;
  setNeedsLayout();
}

void CollectionView::setBounds(Rect b) {
  // Asked before the bounds change, with the new ones as argument. The flag is cleared first, so
  // layout work that starts inside ScrollView::setBounds prepares the layout again.
  if (layout_ && layoutPrepared_ && layout_->shouldInvalidateLayoutForBoundsChange(b)) layoutPrepared_ = false;
  ScrollView::setBounds(b);
}

// Registration and reuse -------------------------------------------------------------------------

void CollectionView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
  // Replaces the factory alone. Cells already waiting in the pool are still handed out before the
  // factory is called.
  cellPools_[reuseIdentifier].factory = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier,
                                               SupplementaryFactory factory) {
  supplementaryPools_[{kind, reuseIdentifier}].factory = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                                        IndexPath indexPath) {
  auto self = std::static_pointer_cast<CollectionView>(shared_from_this());
  prepareLayoutIfNeeded();
  auto attributes = layout_->layoutAttributesForItemAtIndexPath(indexPath);
  // An index path the layout does not know gives an empty frame, not a failure.
  Rect frame = attributes ? attributes->frame : Rect{};
  std::shared_ptr<CollectionViewCell> cell;
  auto& pool = cellPools_[reuseIdentifier];
  if (!pool.views.empty()) {
    // A pooled cell is hidden and still a subview. Applying the attributes below sets its hidden
    // flag anew; without attributes it stays hidden until a layout pass places it.
    cell = std::move(pool.views.back());
    pool.views.pop_back();
  } else if (pool.factory) {
    cell = pool.factory(frame);
  }
  if (!cell) {
    warn("CollectionView: no cell is registered for the reuse identifier \"" + reuseIdentifier + "\": a plain cell");
    cell = std::make_shared<CollectionViewCell>(frame);
  }
  // Tells recycleCell which pool to use. A cell that did not come through here has no identifier
  // and is not pooled.
  cell->reuseIdentifier_ = reuseIdentifier;
  cell->collectionView_ = self;
  if (attributes) apply(*cell, *attributes);
  return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(
    const std::string& kind, const std::string& reuseIdentifier, IndexPath indexPath) {
  auto self = std::static_pointer_cast<CollectionView>(shared_from_this());
  prepareLayoutIfNeeded();
  // Works as dequeueReusableCell does, but the pool is chosen by kind and identifier together.
  auto attributes = layout_->layoutAttributesForSupplementaryViewOfKind(kind, indexPath);
  Rect frame = attributes ? attributes->frame : Rect{};
  std::shared_ptr<CollectionReusableView> view;
  auto& pool = supplementaryPools_[{kind, reuseIdentifier}];
  if (!pool.views.empty()) {
    view = std::move(pool.views.back());
    pool.views.pop_back();
  } else if (pool.factory) {
    view = pool.factory(frame);
  }
  if (!view) {
    warn("CollectionView: no " + kind + " view is registered for \"" + reuseIdentifier + "\": a plain view");
    view = std::make_shared<CollectionReusableView>(frame);
  }
  view->reuseIdentifier_ = reuseIdentifier;
  view->collectionView_ = self;
  if (attributes) apply(*view, *attributes);
  return view;
}

void CollectionView::recycleCell(const std::shared_ptr<CollectionViewCell>& cell) {
  cell->prepareForReuse();
  // A pooled cell is hidden and not taken out of the view tree, so showing it again needs no new
  // insertion. A cell without an identifier can't be found again and is removed.
  cell->setHidden(true);
  if (cell->reuseIdentifier_) {
    cellPools_[*cell->reuseIdentifier_].views.push_back(cell);
  } else {
    cell->removeFromSuperview();
  }
}

void CollectionView::recycleSupplementary(const std::shared_ptr<CollectionReusableView>& view) {
  view->prepareForReuse();
  view->setHidden(true);
  bool pooled = false;
  if (view->reuseIdentifier_) {
    for (auto& [key, pool] : supplementaryPools_) {
      if (key.second == *view->reuseIdentifier_) {
        pool.views.push_back(view);
        pooled = true;
        break;
      }
    }
  }
  // A view that no pool took has to leave the tree, or it would stay behind as a hidden subview.
  if (!pooled) view->removeFromSuperview();
}

// Never returns null: whenever the answer can't be used, a blank cell takes its place. The callers
// rely on this and use the result without a check.
std::shared_ptr<CollectionViewCell> CollectionView::cellFromDataSource(IndexPath indexPath) {
  auto self = std::static_pointer_cast<CollectionView>(shared_from_this());
  auto ds = dataSource();
  auto cell = ds ? ds->cellForItemAt(*this, indexPath) : nullptr;
  auto blank = [&](const std::string& why) {
    warn("CollectionView: item " + indexPath.description() + ": " + why + "; it shows an empty cell");
    auto b = std::make_shared<CollectionViewCell>();
    b->collectionView_ = self;
    return b;
  };
  if (!cell) return blank("the data source gave no cell");
  // A cell without an owner is accepted, for example one the data source made itself. A cell owned
  // by another collection view is not taken from it.
  if (auto owner = cell->collectionView_.lock(); owner && owner != self)
    return blank("the cell belongs to another view");
  // One view can't be in two places. Showing the same cell for a second item would pull it away
  // from the first.
  for (auto& [shown, other] : visibleCells_)
    if (other == cell) return blank("the cell is already shown at " + shown.description());
  // Inserting an ancestor of this view below it would close a ring in the view tree.
  if (isDescendantOf(*cell)) return blank("the cell holds the collection view");
  cell->collectionView_ = self;
  return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::supplementaryFromDataSource(const std::string& kind,
                                                                                    IndexPath indexPath) {
  auto ds = dataSource();
  auto view = ds ? ds->viewForSupplementaryElementOfKind(*this, kind, indexPath) : nullptr;
  // No view is a normal answer here and gives no warning. Nothing is stored for the key, so the
  // data source is asked again at the next layout pass.
  if (!view) return nullptr;
  auto self = std::static_pointer_cast<CollectionView>(shared_from_this());
  if (auto owner = view->collectionView_.lock(); (owner && owner != self) || isDescendantOf(*view)) {
    warn("CollectionView: the " + kind + " view of " + indexPath.description() + " belongs elsewhere: not shown");
    return nullptr;
  }
  view->collectionView_ = self;
  return view;
}

// Loading ----------------------------------------------------------------------------------------

void CollectionView::readCounts() {
  auto ds = dataSource();
  int64_t sections = ds ? ds->numberOfSections(*this) : 0;
  // A bad number gives an empty view. This check also runs before the vector below is sized from
  // the number.
  if (sections < 0 || sections > kMaxItems) {
    warn("CollectionView: the data source gave " + std::to_string(sections) + " sections; none are shown");
    sections = 0;
  }
  counts_.assign(static_cast<size_t>(sections), 0);
  int64_t total = 0;
  for (int64_t s = 0; s < sections; ++s) {
    int64_t n = ds->numberOfItemsInSection(*this, s);
    // A section that would pass the limit counts as empty, but later ones may still fit. With
    // 999,990 items so far, a section of 20 is dropped and a following one of 5 is accepted.
    if (n < 0 || total + n > kMaxItems) {
      warn("CollectionView: section " + std::to_string(s) + " has " + std::to_string(n) + " items; none are shown");
      n = 0;
    }
    counts_[s] = n;
    total += n;
  }
  countsLoaded_ = true;
}

void CollectionView::loadCountsIfNeeded() {
  if (!countsLoaded_) readCounts();
}

void CollectionView::prepareLayoutIfNeeded() {
  // The counts come first, because a layout that asks this view for its numbers while it prepares
  // must find them loaded.
  loadCountsIfNeeded();
  if (layoutPrepared_) return;
  layout_->collectionView_ = std::static_pointer_cast<CollectionView>(shared_from_this());
  // Set before prepareLayout, not after: a layout that asks this view for attributes while it
  // prepares comes back to this method, which would otherwise call itself without end.
  layoutPrepared_ = true;
  layout_->prepareLayout();
  setContentSize(layout_->collectionViewContentSize());
}

// Drops the views, the selection and the followed touch, and marks counts and layout as stale. The
// data source is not asked until the next layout pass or query. The delegate is not told about the
// lost selection.
void CollectionView::reloadData() {
  auto keep = shared_from_this();
  for (auto& [ip, cell] : visibleCells_) recycleCell(cell);
  visibleCells_.clear();
  for (auto& [key, view] : visibleSupplementary_) recycleSupplementary(view);
  visibleSupplementary_.clear();
  selected_.clear();
  endTouchHighlight();
  countsLoaded_ = false;
  layoutPrepared_ = false;
  setNeedsLayout();
}

int64_t CollectionView::numberOfSections() {
  loadCountsIfNeeded();
  return static_cast<int64_t>(counts_.size());
}

int64_t CollectionView::numberOfItemsInSection(int64_t section) {
  loadCountsIfNeeded();
  // A section out of range has 0 items, so callers need not check first.
  if (section < 0 || section >= static_cast<int64_t>(counts_.size())) return 0;
  return counts_[section];
}

// Judges by the counts as they are and does not load them, so the caller must have done that. The
// item -1 that stands for a whole section is refused too.
bool CollectionView::validItem(IndexPath ip) const {
  return ip.section >= 0 && ip.section < static_cast<int64_t>(counts_.size()) && ip.item >= 0 &&
         ip.item < counts_[ip.section];
}

// Layout -----------------------------------------------------------------------------------------

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  layoutVisible();
}

void CollectionView::contentOffsetDidChange() {
  // Scrolling updates the cells at once, without waiting for a layout pass. Before the first load
  // nothing happens, so an early offset change does not call the data source.
  if (countsLoaded_) layoutVisible();
}

// Sets centre and bounds rather than the frame, because a frame is the box after the transform.
// Attributes of 100 by 50 with a scale of 2 must give bounds of 100 by 50 that appear as 200 by
// 100. The origin of the bounds is the view's own and is kept.
void CollectionView::apply(View& view, const LayoutAttributes& a) {
  view.setCenter(a.center());
  view.setBounds({view.bounds().origin, a.frame.size});
  view.setTransform(a.transform);
  view.setAlpha(a.alpha);
  view.setHidden(a.hidden);
  if (auto* reusable = dynamic_cast<CollectionReusableView*>(&view)) reusable->applyLayoutAttributes(a);
}

// Brings the shown views in line with the layout for the current bounds. It runs on layout passes,
// on scrolling and after an update animation, so it must cost little when nothing has changed:
// views already shown just get their attributes again.
void CollectionView::layoutVisible() {
  auto keep = shared_from_this();
  prepareLayoutIfNeeded();
  auto elements = layout_->layoutAttributesForElementsInRect(bounds());
  std::map<IndexPath, std::shared_ptr<LayoutAttributes>> cells;
  std::map<SupplementaryKey, std::shared_ptr<LayoutAttributes>> supplementary;
  for (auto& a : elements) {
    if (!a) continue;
    if (a->isCell()) {
      // A layout may name an item the data source no longer has, and asking for its cell would
      // pass a bad index path on. When a path comes twice, emplace keeps the first.
      if (validItem(a->indexPath)) cells.emplace(a->indexPath, a);
    } else if (a->category == ElementCategory::SupplementaryView && a->elementKind) {
      supplementary.emplace(SupplementaryKey{*a->elementKind, a->indexPath}, a);
    }
  }
  // What has left is recycled before new cells are requested, so a row that scrolls out at the top
  // can serve the one that comes in at the bottom.
  for (auto it = visibleCells_.begin(); it != visibleCells_.end();) {
    if (cells.count(it->first)) {
      ++it;
    } else {
      recycleCell(it->second);
      it = visibleCells_.erase(it);
    }
  }
  for (auto it = visibleSupplementary_.begin(); it != visibleSupplementary_.end();) {
    if (supplementary.count(it->first)) {
      ++it;
    } else {
      recycleSupplementary(it->second);
      it = visibleSupplementary_.erase(it);
    }
  }
  bool zOrdered = false;
  for (auto& [ip, a] : cells) {
    // Creates an empty entry when the item is new, which is how fresh is known. References into a
    // std::map stay valid when other entries are added.
    auto& cell = visibleCells_[ip];
    bool fresh = !cell;
    if (fresh) {
      cell = cellFromDataSource(ip);
      // New cells go in at the back, behind headers and other subviews. A cell from the pool is
      // usually a subview already and is not inserted again.
      if (cell->superview().get() != this) insertSubview(cell, 0);
      // Recycling cleared the flag, so it is restored from selected_, which also remembers items
      // that are out of sight.
      cell->setSelected(std::find(selected_.begin(), selected_.end(), ip) != selected_.end());
    }
    // Applied to the old cells as well, since the layout may have moved them.
    apply(*cell, *a);
    zOrdered |= a->zIndex != 0;
    if (fresh)
      if (auto d = delegate()) d->willDisplayCell(*this, *cell, ip);
  }
  for (auto& [key, a] : supplementary) {
    auto it = visibleSupplementary_.find(key);
    if (it == visibleSupplementary_.end()) {
      auto view = supplementaryFromDataSource(key.kind, key.indexPath);
      if (!view) continue;
      if (view->superview().get() != this) addSubview(view);
      it = visibleSupplementary_.emplace(key, view).first;
    }
    apply(*it->second, *a);
    zOrdered |= a->zIndex != 0;
  }
  // Sorting is skipped when every z-index is 0, the usual case for a plain list or grid.
  if (zOrdered) orderByZIndex();
}

void CollectionView::orderByZIndex() {
  // Views with a higher z-index go in front; equal ones keep their order.
  std::vector<std::pair<int64_t, std::shared_ptr<View>>> views;
  for (auto& [ip, cell] : visibleCells_)
    if (auto a = layout_->layoutAttributesForItemAtIndexPath(ip)) views.emplace_back(a->zIndex, cell);
  for (auto& [key, view] : visibleSupplementary_)
    if (auto a = layout_->layoutAttributesForSupplementaryViewOfKind(key.kind, key.indexPath))
      views.emplace_back(a->zIndex, view);
  // The views are brought forward in rising order, so the last one ends on top: indexes 1, 5 and 3
  // come forward as 1, 3, 5.
  std::stable_sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [z, view] : views)
    if (z != 0) bringSubviewToFront(view);
}

// Queries ----------------------------------------------------------------------------------------

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAt(IndexPath indexPath) {
  // Runs a pending layout first, so the answer fits the latest data. Null means that the item is
  // not on screen, not that it doesn't exist.
  layoutIfNeeded();
  auto it = visibleCells_.find(indexPath);
  return it == visibleCells_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
  layoutIfNeeded();
  std::vector<std::shared_ptr<CollectionViewCell>> cells;
  for (auto& [ip, cell] : visibleCells_) cells.push_back(cell);
  return cells;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
  layoutIfNeeded();
  std::vector<IndexPath> items;
  for (auto& [ip, cell] : visibleCells_) items.push_back(ip);
  return items;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) {
  layoutIfNeeded();
  for (auto& [ip, shown] : visibleCells_)
    if (shown.get() == &cell) return ip;
  return std::nullopt;
}

std::shared_ptr<CollectionReusableView> CollectionView::supplementaryViewForElementKind(const std::string& kind,
                                                                                        IndexPath indexPath) {
  layoutIfNeeded();
  auto it = visibleSupplementary_.find({kind, indexPath});
  return it == visibleSupplementary_.end() ? nullptr : it->second;
}

std::optional<IndexPath> CollectionView::indexPathForItemAt(Point point) {
  prepareLayoutIfNeeded();
  std::optional<IndexPath> found;
  int64_t foundZ = 0;
  // Asks the layout with a rectangle of 1 by 1 at the point. That can also return neighbours, so
  // each frame is tested against the point itself.
  for (auto& a : layout_->layoutAttributesForElementsInRect({point.x, point.y, 1, 1})) {
    if (!a || !a->isCell() || !validItem(a->indexPath) || !a->frame.contains(point)) continue;
    // The highest z-index wins. With equal ones the element listed later wins, because of the >=.
    if (!found || a->zIndex >= foundZ) {
      found = a->indexPath;
      foundZ = a->zIndex;
    }
  }
  return found;
}

std::shared_ptr<LayoutAttributes> CollectionView::layoutAttributesForItemAt(IndexPath indexPath) {
  // Goes to the layout and not to the cells, so it also answers for items outside the visible
  // area, which scrollToItem needs.
  prepareLayoutIfNeeded();
  return layout_->layoutAttributesForItemAtIndexPath(indexPath);
}

std::shared_ptr<LayoutAttributes> CollectionView::layoutAttributesForSupplementaryElementOfKind(const std::string& kind,
                                                                                                IndexPath indexPath) {
  prepareLayoutIfNeeded();
  return layout_->layoutAttributesForSupplementaryViewOfKind(kind, indexPath);
}

// Batch updates ----------------------------------------------------------------------------------

void CollectionView::record(const CollectionViewUpdateItem& item) {
  if (batchDepth_ > 0) {
    pending_.push_back(item);
  } else {
    applyUpdates({item}, nullptr);
  }
}

void CollectionView::insertItems(const std::vector<IndexPath>& ips) {
  // Outside a batch the call opens one and runs itself again inside it, so the index paths given
  // together form one update. The other editing calls do the same.
  if (batchDepth_ == 0) return performBatchUpdates([&] { insertItems(ips); }, nullptr);
  for (auto ip : ips) record({Action::Insert, std::nullopt, ip});
}

void CollectionView::deleteItems(const std::vector<IndexPath>& ips) {
  if (batchDepth_ == 0) return performBatchUpdates([&] { deleteItems(ips); }, nullptr);
  for (auto ip : ips) record({Action::Delete, ip, std::nullopt});
}

void CollectionView::reloadItems(const std::vector<IndexPath>& ips) {
  if (batchDepth_ == 0) return performBatchUpdates([&] { reloadItems(ips); }, nullptr);
  // The path is in old positions, also when other changes of the batch shift the item. mapUpdates
  // finds the new position.
  for (auto ip : ips) record({Action::Reload, ip, ip});
}

void CollectionView::moveItem(IndexPath from, IndexPath to) {
  if (batchDepth_ == 0) return performBatchUpdates([&] { moveItem(from, to); }, nullptr);
  record({Action::Move, from, to});
}

void CollectionView::insertSections(const std::vector<int64_t>& sections) {
  if (batchDepth_ == 0) return performBatchUpdates([&] { insertSections(sections); }, nullptr);
  // The item -1 marks a change of a whole section; mapUpdates tells the two kinds apart by an item
  // below 0.
  for (auto s : sections) record({Action::Insert, std::nullopt, IndexPath{s, -1}});
}

void CollectionView::deleteSections(const std::vector<int64_t>& sections) {
  if (batchDepth_ == 0) return performBatchUpdates([&] { deleteSections(sections); }, nullptr);
  for (auto s : sections) record({Action::Delete, IndexPath{s, -1}, std::nullopt});
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         const std::function<void(bool finished)>& completion) {
  auto keep = shared_from_this();
  // The counts must be loaded before updates() runs, since that is where the caller changes its
  // data. They are the old counts that applyUpdates compares with.
  loadCountsIfNeeded();
  prepareLayoutIfNeeded();
  ++batchDepth_;
  if (updates) updates();
  --batchDepth_;
  if (batchDepth_ > 0) {
    // A nested batch joins the outer one; its completion runs with it.
    if (completion) platform::RunLoop::current().post([completion] { completion(true); });
    return;
  }
  // Taken out before they are applied, so changes recorded by a callback during the update go into
  // a fresh list.
  auto items = std::move(pending_);
  pending_.clear();
  applyUpdates(items, completion);
}

namespace {
// Where each item goes: the old index path of every new slot (nothing for a new item), found the
// way the phone applies a batch: deletions in old positions, insertions and move targets in new
// ones, the other items keeping their order in the remaining slots.
struct Mapping {
  // Holds the surviving old items, including moved and reloaded ones.
  std::map<IndexPath, IndexPath> oldToNew;
  std::set<IndexPath> deleted;   // old index paths
  std::set<IndexPath> inserted;  // new index paths
  std::set<IndexPath> reloaded;  // new index paths
};

// Returns nothing and puts the reason into why when the changes do not explain the new counts.
// Sections are matched first, then changed items claim their slots, and then the remaining items
// fill the free slots in order. With 5 items, deleting 1 and inserting at 0 sends old 0 to 1,
// while old 2, 3 and 4 keep their numbers.
std::optional<Mapping> mapUpdates(const std::vector<int64_t>& oldCounts, const std::vector<int64_t>& newCounts,
                                  const std::vector<CollectionViewUpdateItem>& items, std::string& why) {
  // Sets, so a section named twice counts once in the sum below.
  std::set<int64_t> deletedSections, insertedSections;
  for (auto& u : items) {
    if (u.action == Action::Delete && u.before && u.before->item < 0) deletedSections.insert(u.before->section);
    if (u.action == Action::Insert && u.after && u.after->item < 0) insertedSections.insert(u.after->section);
  }
  int64_t oldN = static_cast<int64_t>(oldCounts.size()), newN = static_cast<int64_t>(newCounts.size());
  for (auto s : deletedSections)
    if (s < 0 || s >= oldN) return why = "a deleted section is out of range", std::nullopt;
  for (auto s : insertedSections)
    if (s < 0 || s >= newN) return why = "an inserted section is out of range", std::nullopt;
  // For example, 3 sections with one deleted and two inserted must now be 4.
  if (oldN - static_cast<int64_t>(deletedSections.size()) + static_cast<int64_t>(insertedSections.size()) != newN)
    return why = "the number of sections does not match the changes", std::nullopt;
  // Surviving sections keep their order in the slots that are not inserted.
  std::vector<int64_t> sectionTo(static_cast<size_t>(oldN), -1);
  int64_t slot = 0;
  // With 3 sections, deleting 0 and inserting 1 sends old 1 to slot 0, skips slot 1 and sends old
  // 2 to slot 2. Deleted sections keep -1.
  for (int64_t s = 0; s < oldN; ++s) {
    if (deletedSections.count(s)) continue;
    while (insertedSections.count(slot)) ++slot;
    sectionTo[s] = slot++;
  }
  Mapping m;
  std::vector<std::vector<std::optional<IndexPath>>> slots(static_cast<size_t>(newN));
  // True for a slot that is already taken, so no surviving item may be put there. In an inserted
  // section this holds from the start, as its items are new.
  std::vector<std::vector<bool>> fixed(static_cast<size_t>(newN));
  for (int64_t s = 0; s < newN; ++s) {
    slots[s].assign(static_cast<size_t>(newCounts[s]), std::nullopt);
    fixed[s].assign(static_cast<size_t>(newCounts[s]), insertedSections.count(s) > 0);
  }
  auto oldValid = [&](IndexPath ip) {
    return ip.section >= 0 && ip.section < oldN && ip.item >= 0 && ip.item < oldCounts[ip.section];
  };
  auto newValid = [&](IndexPath ip) {
    return ip.section >= 0 && ip.section < newN && ip.item >= 0 && ip.item < newCounts[ip.section];
  };
  std::set<IndexPath> leaving;  // old items that do not simply keep their order
  for (auto& u : items) {
    if ((u.before && u.before->item < 0) || (u.after && u.after->item < 0)) continue;  // sections
    switch (u.action) {
      case Action::Delete:
        if (!oldValid(*u.before)) return why = "deleting " + u.before->description() + ", out of range", std::nullopt;
        m.deleted.insert(*u.before);
        leaving.insert(*u.before);
        break;
      case Action::Insert:
        if (!newValid(*u.after)) return why = "inserting " + u.after->description() + ", out of range", std::nullopt;
        // Two changes can't fill the same new slot, so the batch is refused rather than one of
        // them silently lost.
        if (fixed[u.after->section][u.after->item])
          return why = "two changes at " + u.after->description(), std::nullopt;
        fixed[u.after->section][u.after->item] = true;
        m.inserted.insert(*u.after);
        break;
      case Action::Move:
        if (!oldValid(*u.before) || !newValid(*u.after))
          return why = "moving " + u.before->description() + " to " + u.after->description() + ", out of range",
                 std::nullopt;
        if (fixed[u.after->section][u.after->item] || leaving.count(*u.before))
          return why = "two changes of one item at " + u.after->description(), std::nullopt;
        fixed[u.after->section][u.after->item] = true;
        // The slot remembers which old item lands in it; a slot taken by an insertion stays empty.
        // The difference decides below whether an item counts as new.
        slots[u.after->section][u.after->item] = *u.before;
        leaving.insert(*u.before);
        break;
      case Action::Reload:
        // Just checked here. Where the item ends up is not known until the slots are filled, so
        // the mark is set at the end.
        if (!oldValid(*u.before)) return why = "reloading " + u.before->description() + ", out of range", std::nullopt;
        break;
      case Action::None: break;
    }
  }
  for (int64_t s = 0; s < oldN; ++s) {
    if (sectionTo[s] < 0) {
      for (int64_t i = 0; i < oldCounts[s]; ++i) m.deleted.insert({s, i});
      continue;
    }
    int64_t t = sectionTo[s];
    size_t next = 0;
    for (int64_t i = 0; i < oldCounts[s]; ++i) {
      if (leaving.count({s, i})) continue;
      while (next < slots[t].size() && fixed[t][next]) ++next;
      // An old item is left without a slot: 3 items, no deletion and a new count of 2.
      if (next >= slots[t].size())
        return why = "section " + std::to_string(s) + " has too few items after the changes", std::nullopt;
      slots[t][next] = IndexPath{s, i};
      fixed[t][next] = true;
      ++next;
    }
    while (next < slots[t].size() && fixed[t][next]) ++next;
    // The opposite case: 3 items and one insertion, but a new count of 5, leave one slot that
    // nothing explains.
    if (next < slots[t].size())
      return why = "section " + std::to_string(t) + " has more items than the changes give", std::nullopt;
  }
  // Turns the slots round into a map from old to new.
  for (int64_t s = 0; s < newN; ++s) {
    for (int64_t i = 0; i < newCounts[s]; ++i) {
      auto& from = slots[s][i];
      if (from) {
        m.oldToNew[*from] = {s, i};
      } else if (!m.inserted.count({s, i})) {
        m.inserted.insert({s, i});  // an item of an inserted section
      }
    }
  }
  // Translates reloads from old to new positions. A reloaded item that was also deleted has no new
  // position and drops out.
  for (auto& u : items)
    if (u.action == Action::Reload && u.before && u.before->item >= 0)
      if (auto it = m.oldToNew.find(*u.before); it != m.oldToNew.end()) m.reloaded.insert(it->second);
  return m;
}
}  // namespace

void CollectionView::applyUpdates(const std::vector<CollectionViewUpdateItem>& items,
                                  const std::function<void(bool)>& completion) {
  auto self = std::static_pointer_cast<CollectionView>(shared_from_this());
  // Copied first, because readCounts overwrites counts_ with the new numbers.
  auto oldCounts = counts_;
  readCounts();
  std::string why;
  auto mapping = mapUpdates(oldCounts, counts_, items, why);
  // Changes that do not fit the data fall back to a full reload, so the view shows what the data
  // source has now, without animation and with the selection gone. The completion is posted, so it
  // does not run inside the caller's own call.
  if (!mapping) {
    warn("CollectionView: batch update refused (" + why + "); everything is reloaded");
    reloadData();
    layoutIfNeeded();
    if (completion) platform::RunLoop::current().post([completion] { completion(false); });
    return;
  }
  // What the views showed before, for the layout's disappearing items.
  layout_->before_.clear();
  // Has to happen before the layout is prepared again, while it still answers for the old
  // positions.
  for (auto& [ip, cell] : visibleCells_)
    if (auto a = layout_->layoutAttributesForItemAtIndexPath(ip)) layout_->before_.push_back(a->copy());
  layout_->prepareForCollectionViewUpdates(items);
  layoutPrepared_ = false;
  prepareLayoutIfNeeded();

  // Cells follow their items; deleted ones leave after the animation.
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> moved;
  std::vector<std::pair<std::shared_ptr<CollectionViewCell>, std::shared_ptr<LayoutAttributes>>> leaving;
  for (auto& [ip, cell] : visibleCells_) {
    auto it = mapping->oldToNew.find(ip);
    // A reloaded item is handled as one cell that leaves and another that appears: its old cell
    // goes with the deleted ones, and the data source is asked for a new one below.
    if (it == mapping->oldToNew.end() || mapping->reloaded.count(it->second)) {
      leaving.emplace_back(cell, layout_->finalLayoutAttributesForDisappearingItemAtIndexPath(ip));
    } else {
      moved[it->second] = cell;
    }
  }
  visibleCells_ = std::move(moved);
  std::vector<IndexPath> newSelection;
  // The selection follows the items to their new places. A deleted item drops out without a call
  // to the delegate.
  for (auto ip : selected_)
    if (auto it = mapping->oldToNew.find(ip); it != mapping->oldToNew.end()) newSelection.push_back(it->second);
  selected_ = std::move(newSelection);
  // Supplementary views are not carried over; layoutVisible asks for them again.
  for (auto& [key, view] : visibleSupplementary_) recycleSupplementary(view);
  visibleSupplementary_.clear();

  // Cells that come into sight start where the layout says appearing items start.
  std::map<IndexPath, std::shared_ptr<LayoutAttributes>> targets;
  // The places of the items that will be in sight after the update. Surviving cells may lie
  // outside it.
  for (auto& a : layout_->layoutAttributesForElementsInRect(bounds()))
    if (a && a->isCell() && validItem(a->indexPath)) targets.emplace(a->indexPath, a);
  for (auto& [ip, a] : targets) {
    if (visibleCells_.count(ip)) continue;
    auto cell = cellFromDataSource(ip);
    if (cell->superview().get() != this) insertSubview(cell, 0);
    // Applied outside the animation block, so the cell takes its start position at once and the
    // block then animates it from there.
    apply(*cell, *layout_->initialLayoutAttributesForAppearingItemAtIndexPath(ip));
    visibleCells_[ip] = cell;
  }
  setContentSize(layout_->collectionViewContentSize());

  animatingUpdate_ = true;
  View::animate(
      kUpdateAnimationDuration, 0, {},
      [&] {
        for (auto& [ip, cell] : visibleCells_) {
          // A surviving cell whose new place is out of sight has no target. The layout is asked
          // for it, so the cell slides away and does not stop where it was.
          auto it = targets.find(ip);
          auto a = it != targets.end() ? it->second : layout_->layoutAttributesForItemAtIndexPath(ip);
          if (a) apply(*cell, *a);
        }
        for (auto& [cell, a] : leaving)
          if (a) apply(*cell, *a);
      },
      [weak = std::weak_ptr<CollectionView>(self), leaving, completion](bool finished) {
        // The animation holds the view weakly, so the view may be gone by now. The completion is
        // called in either case.
        auto view = weak.lock();
        if (view) {
          // Recycling hides a cell, so it waits until the animation has ended.
          for (auto& [cell, a] : leaving) view->recycleCell(cell);
          view->animatingUpdate_ = false;
          view->layout_->finalizeCollectionViewUpdates();
          // Recycles the survivors that slid out of sight and fetches the supplementary views.
          view->layoutVisible();
        }
        if (completion) completion(finished);
      });
}

// Scrolling and selection ----------------------------------------------------------------------

void CollectionView::scrollToItem(IndexPath indexPath, ScrollPosition position, bool animated) {
  auto a = layoutAttributesForItemAt(indexPath);
  if (!a) {
    warn("CollectionView: scrollToItem: no item at " + indexPath.description());
    return;
  }
  Rect b = bounds();
  Point target = contentOffset();
  switch (position) {
    case ScrollPosition::Top: target.y = a->frame.minY(); break;
    case ScrollPosition::CenteredVertically: target.y = a->frame.midY() - b.height() / 2; break;
    // Puts the lower edge of the item at the lower edge of the view: an item that ends at 500 in a
    // view 300 high gives an offset of 200.
    case ScrollPosition::Bottom: target.y = a->frame.maxY() - b.height(); break;
    case ScrollPosition::Left: target.x = a->frame.minX(); break;
    case ScrollPosition::CenteredHorizontally: target.x = a->frame.midX() - b.width() / 2; break;
    case ScrollPosition::Right: target.x = a->frame.maxX() - b.width(); break;
    case ScrollPosition::None: return scrollRectToVisible(a->frame, animated);
  }
  // Keeps the offset within the content. If the largest offset is 700, an item that asks for 900
  // is shown lower in the view instead of leaving a gap below the content.
  Point min = minimumContentOffset(), max = maximumContentOffset();
  setContentOffset({std::clamp(target.x, min.x, max.x), std::clamp(target.y, min.y, max.y)}, animated);
}

void CollectionView::selectItem(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position) {
  if (!indexPath) {
    // Loops over a copy, because deselectItem erases from selected_.
    for (auto ip : std::vector(selected_)) deselectItem(ip, animated);
    return;
  }
  loadCountsIfNeeded();
  if (!validItem(*indexPath)) {
    warn("CollectionView: selectItem: index path " + indexPath->description() + " is out of range");
    return;
  }
  // One item is selected at a time, so the others go first.
  for (auto ip : std::vector(selected_))
    if (ip != *indexPath) deselectItem(ip, animated);
  if (std::find(selected_.begin(), selected_.end(), *indexPath) == selected_.end()) selected_.push_back(*indexPath);
  // An item out of sight has no cell. It is marked later, when layoutVisible fetches its cell.
  if (auto cell = cellForItemAt(*indexPath)) cell->setSelected(true);
  if (position != ScrollPosition::None) scrollToItem(*indexPath, position, animated);
}

// Does not tell the delegate. A selection changed by code is silent, while touchesEnded makes the
// calls for one changed by touch.
void CollectionView::deselectItem(IndexPath indexPath, bool /*animated*/) {
  auto it = std::find(selected_.begin(), selected_.end(), indexPath);
  if (it == selected_.end()) return;
  selected_.erase(it);
  if (auto c = visibleCells_.find(indexPath); c != visibleCells_.end()) c->second->setSelected(false);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const { return selected_; }

// Touches ------------------------------------------------------------------------------------

void CollectionView::endTouchHighlight() {
  // The item may have scrolled away since the touch began; its cell was then reset when it was
  // recycled.
  if (touchItem_)
    if (auto it = visibleCells_.find(*touchItem_); it != visibleCells_.end()) it->second->setHighlighted(false);
  touchItem_.reset();
  touchId_ = 0;
}

void CollectionView::touchesBegan(const TouchSet& touches) {
  // One touch is followed at a time, and touchId_ 0 means there is none. Further touches are
  // ignored until that one ends or is cancelled.
  if (touches.empty() || touchId_ != 0 || !allowsSelection) return;
  auto& touch = touches.front();
  auto item = indexPathForItemAt(touch->location(this));
  if (!item) return;
  // A refusal here also rules out selection by this touch, since no item is remembered for
  // touchesEnded.
  if (auto d = delegate(); d && !d->shouldHighlightItemAt(*this, *item)) return;
  auto it = visibleCells_.find(*item);
  if (it == visibleCells_.end()) return;
  touchItem_ = item;
  touchId_ = touch->identifier;
  it->second->setHighlighted(true);
}

// The highlight stays while the finger moves; where it lifts decides in touchesEnded.
void CollectionView::touchesMoved(const TouchSet& /*touches*/) {}

void CollectionView::touchesEnded(const TouchSet& touches) {
  auto keep = shared_from_this();
  for (auto& touch : touches) {
    if (touch->identifier != touchId_ || !touchItem_) continue;
    // Copied, because endTouchHighlight clears touchItem_.
    IndexPath item = *touchItem_;
    auto a = layout_->layoutAttributesForItemAtIndexPath(item);
    // Lifting outside the item gives up the selection. The layout is asked again, so this uses the
    // item's present place.
    bool inside = a && a->frame.contains(touch->location(this));
    endTouchHighlight();
    if (!inside) return;
    auto d = delegate();
    if (d && !d->shouldSelectItemAt(*this, item)) return;
    for (auto ip : std::vector(selected_)) {
      if (ip == item) continue;
      deselectItem(ip, false);
      if (d) d->didDeselectItemAt(*this, ip);
    }
    // A tap on an item that is already selected adds no second entry, but didSelectItemAt is still
    // called.
    if (std::find(selected_.begin(), selected_.end(), item) == selected_.end()) selected_.push_back(item);
    if (auto it = visibleCells_.find(item); it != visibleCells_.end()) it->second->setSelected(true);
    // Told last, when selection and cells are up to date, so the delegate can reload or change the
    // view from here.
    if (d) d->didSelectItemAt(*this, item);
    return;
  }
}

// Takes the highlight away and leaves the selection as it was.
void CollectionView::touchesCancelled(const TouchSet& touches) {
  for (auto& touch : touches)
    if (touch->identifier == touchId_) endTouchHighlight();
}

}  // namespace ui
