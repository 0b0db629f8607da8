#pragma once
// A collection view: items in sections, placed by a layout object (ui/CollectionViewLayout.h).
// Like a table it shows cells only for the elements in sight, taking each element's frame,
// transform, alpha, hidden flag and z-index from its layout attributes, and reuses cells and
// supplementary views by reuse identifier.
//
// Batch updates: performBatchUpdates runs a block in which items and sections are inserted,
// deleted, reloaded and moved (the data source changes its model in the same block); afterwards
// the counts of the data source must match the changes. The layout is prepared again, cells keep
// their items across moves, and everything moves to its new place in one animation of
// kUpdateAnimationDuration, after which the completion runs with finished = true. Counts that do
// not match are refused with a warning: the collection view then reloads everything.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/CollectionViewLayout.h"
#include "ui/IndexPath.h"
#include "ui/LayoutAttributes.h"
#include "ui/ScrollView.h"

namespace ui {

class CollectionView;

// A view that a collection view places and reuses: the base of cells and supplementary views.
class CollectionReusableView : public View {
 public:
  using View::View;
  const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
  // Before the view is handed out again.
  virtual void prepareForReuse() {}
  // After the collection view applied the attributes' geometry (for views that show more of them).
  virtual void applyLayoutAttributes(const LayoutAttributes& /*attributes*/) {}
  std::shared_ptr<CollectionView> collectionView() const { return collectionView_.lock(); }

 private:
  friend class CollectionView;
  std::optional<std::string> reuseIdentifier_;
  std::weak_ptr<CollectionView> collectionView_;
};

class CollectionViewCell : public CollectionReusableView {
 public:
  using CollectionReusableView::CollectionReusableView;
  // Holds what the cell shows; fills the cell. Made on first use.
  std::shared_ptr<View> contentView();
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);
  bool isHighlighted() const { return highlighted_; }
  bool isSelected() const { return selected_; }
  virtual void setHighlighted(bool highlighted);
  virtual void setSelected(bool selected);
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  void updateSelectedBackground();
  std::shared_ptr<View> contentView_;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  bool highlighted_ = false;
  bool selected_ = false;
};

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  // One section unless answered otherwise, as on the phone.
  virtual int64_t numberOfSections(CollectionView& /*collectionView*/) { return 1; }
  virtual int64_t numberOfItemsInSection(CollectionView& collectionView, int64_t section) = 0;
  virtual std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& collectionView, IndexPath indexPath) = 0;
  virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(CollectionView& /*collectionView*/,
                                                                                    const std::string& /*kind*/,
                                                                                    IndexPath /*indexPath*/) {
    return nullptr;
  }
};

// Every operation is optional.
class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool shouldHighlightItemAt(CollectionView& /*collectionView*/, IndexPath /*indexPath*/) { return true; }
  virtual bool shouldSelectItemAt(CollectionView& /*collectionView*/, IndexPath /*indexPath*/) { return true; }
  virtual void didSelectItemAt(CollectionView& /*collectionView*/, IndexPath /*indexPath*/) {}
  virtual void didDeselectItemAt(CollectionView& /*collectionView*/, IndexPath /*indexPath*/) {}
  virtual void willDisplayCell(CollectionView& /*collectionView*/, CollectionViewCell& /*cell*/,
                               IndexPath /*indexPath*/) {}
};

class CollectionView : public ScrollView {
 public:
  enum class ScrollPosition { None, Top, CenteredVertically, Bottom, Left, CenteredHorizontally, Right };
  using CellFactory = std::function<std::shared_ptr<CollectionViewCell>(Rect frame)>;
  using SupplementaryFactory = std::function<std::shared_ptr<CollectionReusableView>(Rect frame)>;
  static constexpr double kUpdateAnimationDuration = 0.25;

  CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout);
  static std::shared_ptr<CollectionView> make(Rect frame, std::shared_ptr<CollectionViewLayout> layout);
  ~CollectionView() override;

  std::shared_ptr<CollectionViewLayout> collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource) { dataSource_ = dataSource; }
  std::shared_ptr<CollectionViewDelegate> delegate() const { return collectionDelegate_.lock(); }
  void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);
  bool allowsSelection = true;

  // Registration by reuse identifier: a class made with its frame constructor, or a factory.
  template <typename Cell>
  void registerCell(const std::string& reuseIdentifier) {
    registerCell(reuseIdentifier, [](Rect frame) {
      return std::static_pointer_cast<CollectionViewCell>(std::make_shared<Cell>(frame));
    });
  }
  void registerCell(const std::string& reuseIdentifier, CellFactory factory);
  template <typename V>
  void registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier) {
    registerSupplementaryView(kind, reuseIdentifier, [](Rect frame) {
      return std::static_pointer_cast<CollectionReusableView>(std::make_shared<V>(frame));
    });
  }
  void registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier,
                                 SupplementaryFactory factory);
  // A reused or new view, framed for the element; without a registration a warning and a plain view.
  std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);
  std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
                                                                           const std::string& reuseIdentifier,
                                                                           IndexPath indexPath);

  // Asks the data source again and prepares the layout at the next layout pass (or query).
  void reloadData();
  void performBatchUpdates(const std::function<void()>& updates, const std::function<void(bool finished)>& completion);
  // Outside performBatchUpdates each of these is a batch update of its own.
  void insertItems(const std::vector<IndexPath>& indexPaths);
  void deleteItems(const std::vector<IndexPath>& indexPaths);
  void reloadItems(const std::vector<IndexPath>& indexPaths);
  void moveItem(IndexPath from, IndexPath to);
  void insertSections(const std::vector<int64_t>& sections);
  void deleteSections(const std::vector<int64_t>& sections);

  int64_t numberOfSections();
  int64_t numberOfItemsInSection(int64_t section);

  // Only elements in sight have views.
  std::shared_ptr<CollectionViewCell> cellForItemAt(IndexPath indexPath);
  std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleItems();
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell);
  std::shared_ptr<CollectionReusableView> supplementaryViewForElementKind(const std::string& kind, IndexPath indexPath);
  // The item whose frame holds the point (content coordinates); the front-most one when several do.
  std::optional<IndexPath> indexPathForItemAt(Point point);
  std::shared_ptr<LayoutAttributes> layoutAttributesForItemAt(IndexPath indexPath);
  std::shared_ptr<LayoutAttributes> layoutAttributesForSupplementaryElementOfKind(const std::string& kind,
                                                                                  IndexPath indexPath);

  void scrollToItem(IndexPath indexPath, ScrollPosition position, bool animated);
  void selectItem(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position);
  void deselectItem(IndexPath indexPath, bool animated);
  std::vector<IndexPath> indexPathsForSelectedItems() const;

  void layoutSubviews() override;
  void setBounds(Rect bounds) override;
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

 protected:
  void contentOffsetDidChange() override;

 private:
  friend class CollectionViewLayout;
  void layoutInvalidated();
  struct SupplementaryKey {
    std::string kind;
    IndexPath indexPath;
    auto operator<=>(const SupplementaryKey&) const = default;
  };
  template <typename V>
  struct Pool {
    std::function<std::shared_ptr<V>(Rect)> factory;
    std::vector<std::shared_ptr<V>> views;
  };

  void loadCountsIfNeeded();
  void readCounts();
  void prepareLayoutIfNeeded();
  void layoutVisible();
  void apply(View& view, const LayoutAttributes& attributes);
  void recycleCell(const std::shared_ptr<CollectionViewCell>& cell);
  void recycleSupplementary(const std::shared_ptr<CollectionReusableView>& view);
  std::shared_ptr<CollectionViewCell> cellFromDataSource(IndexPath indexPath);
  std::shared_ptr<CollectionReusableView> supplementaryFromDataSource(const std::string& kind, IndexPath indexPath);
  void orderByZIndex();
  bool validItem(IndexPath indexPath) const;
  void record(const CollectionViewUpdateItem& item);
  void applyUpdates(const std::vector<CollectionViewUpdateItem>& items, const std::function<void(bool)>& completion);
  void endTouchHighlight();

  std::shared_ptr<CollectionViewLayout> layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
  std::unordered_map<std::string, Pool<CollectionViewCell>> cellPools_;
  std::map<std::pair<std::string, std::string>, Pool<CollectionReusableView>> supplementaryPools_;

  bool countsLoaded_ = false;
  bool layoutPrepared_ = false;
  std::vector<int64_t> counts_;  // items per section, as last read from the data source
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visibleCells_;
  std::map<SupplementaryKey, std::shared_ptr<CollectionReusableView>> visibleSupplementary_;
  std::vector<IndexPath> selected_;
  int batchDepth_ = 0;
  std::vector<CollectionViewUpdateItem> pending_;
  bool animatingUpdate_ = false;
  std::optional<IndexPath> touchItem_;
  uint64_t touchId_ = 0;
};

}  // namespace ui
