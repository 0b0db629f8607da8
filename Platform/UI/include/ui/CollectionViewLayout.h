#pragma once
// The geometry of a collection view: a layout says where every cell and supplementary view goes.
// The collection view calls prepareLayout once after every invalidation (and before it first shows
// anything), then asks for the content size and the attributes of the elements in sight. Around
// batch updates it also asks where appearing items start from and where disappearing ones go.
// Subclasses override what they answer; the base answers nothing (no content, no elements).
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/IndexPath.h"
#include "ui/LayoutAttributes.h"

namespace ui {

class CollectionView;

// One change of a batch update, as the layout hears of it.
struct CollectionViewUpdateItem {
  enum class Action { Insert, Delete, Reload, Move, None };
  Action action = Action::None;
  // Sections are told with item = -1.
  std::optional<IndexPath> before;
  std::optional<IndexPath> after;
};

class CollectionViewLayout : public std::enable_shared_from_this<CollectionViewLayout> {
 public:
  CollectionViewLayout() = default;
  virtual ~CollectionViewLayout() = default;
  CollectionViewLayout(const CollectionViewLayout&) = delete;
  CollectionViewLayout& operator=(const CollectionViewLayout&) = delete;

  // The collection view this layout is attached to, if any.
  std::shared_ptr<CollectionView> collectionView() const { return collectionView_.lock(); }

  virtual void prepareLayout() {}
  virtual Size collectionViewContentSize() const { return {}; }
  virtual std::vector<std::shared_ptr<LayoutAttributes>> layoutAttributesForElementsInRect(const Rect& /*rect*/) {
    return {};
  }
  virtual std::shared_ptr<LayoutAttributes> layoutAttributesForItemAtIndexPath(IndexPath /*indexPath*/) {
    return nullptr;
  }
  virtual std::shared_ptr<LayoutAttributes> layoutAttributesForSupplementaryViewOfKind(const std::string& /*kind*/,
                                                                                       IndexPath /*indexPath*/) {
    return nullptr;
  }
  // Whether a change of the collection view's bounds (a scroll, a new size) needs a new layout.
  virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const;

  // Batch updates: told before the new layout is prepared, and when the animations are over.
  virtual void prepareForCollectionViewUpdates(const std::vector<CollectionViewUpdateItem>& updateItems);
  virtual void finalizeCollectionViewUpdates();
  // Where an item that comes into sight in an update starts: a copy of its new attributes, faded
  // out when it was inserted. Never nothing.
  virtual std::shared_ptr<LayoutAttributes> initialLayoutAttributesForAppearingItemAtIndexPath(IndexPath indexPath);
  // Where an item that leaves in an update goes: a copy of its old attributes, faded out when it
  // was deleted. Never nothing.
  virtual std::shared_ptr<LayoutAttributes> finalLayoutAttributesForDisappearingItemAtIndexPath(IndexPath indexPath);

  // Makes the collection view prepare this layout again at its next layout pass.
  virtual void invalidateLayout();

 protected:
  // The changes of the batch update in progress (empty outside one).
  const std::vector<CollectionViewUpdateItem>& updateItems() const { return updates_; }
  // Attributes an item had before the update in progress (nothing outside one or when not known).
  std::shared_ptr<LayoutAttributes> attributesBeforeUpdate(IndexPath indexPath) const;

 private:
  friend class CollectionView;
  std::weak_ptr<CollectionView> collectionView_;
  std::vector<CollectionViewUpdateItem> updates_;
  std::vector<std::shared_ptr<LayoutAttributes>> before_;
};

}  // namespace ui
