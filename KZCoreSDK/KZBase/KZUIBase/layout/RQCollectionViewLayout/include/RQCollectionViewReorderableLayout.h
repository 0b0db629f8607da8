#pragma once
// A collection-view layout whose items can be dragged to new places.
//
// A long press on an item lifts a snapshot of its cell (the fake view: a floating copy with a
// shadow, scaled up a little) and hides the cell; a pan then moves the snapshot, and whenever its
// centre comes over another item the item moves there in one batch update. Near the top or bottom
// edge of the visible area the collection view scrolls by itself, once per display frame, the
// faster the deeper the snapshot reaches into the edge zone (RQAutoScroll.h). Lifting the finger
// animates the snapshot onto the item's new place. The delegate may refuse or follow every step.
//
// Callback order of one drag: canMove, willBegin, didBegin, then for each move canMoveTo,
// willMove, didMove (where the data source reorders its model), then willEnd and, when the drop
// animation finished, didEnd.
#include <memory>
#include <optional>

#include "RQCollectionViewLayout.h"
#include "ui/GestureRecognizer.h"

namespace ui {
class CollectionView;
class DisplayLink;
class ImageView;
class LongPressGestureRecognizer;
class PanGestureRecognizer;
class View;
}  // namespace ui

class RQCollectionViewReorderableLayout;

// The layout delegate's questions, and those of the drag; every one is asked only when answered.
class RQCollectionViewReorderableLayoutDelegate : public RQCollectionViewLayoutDelegate {
 public:
  enum class ReorderOp {
    AutoScrollTrigerEdgeInsets,
    CanMoveItem,
    WillBeginDragging,
    DidBeginDragging,
    CanMoveToIndexPath,
    WillMoveToIndexPath,
    DidMoveToIndexPath,
    WillEndDragging,
    DidEndDragging,
  };
  using RQCollectionViewLayoutDelegate::answers;
  virtual bool answers(ReorderOp /*op*/) const { return false; }

  // Asked at every preparation: becomes the layout's section inset.
  virtual ui::EdgeInsets autoScrollTrigerEdgeInsets(ui::CollectionView& /*collectionView*/) { return {}; }
  virtual bool canMoveItemAtIndexPath(ui::CollectionView& /*collectionView*/, ui::IndexPath /*indexPath*/) {
    return true;
  }
  virtual void willBeginDraggingItemAtIndexPath(ui::CollectionView& /*collectionView*/,
                                                RQCollectionViewReorderableLayout& /*layout*/,
                                                ui::IndexPath /*indexPath*/) {}
  virtual void didBeginDraggingItemAtIndexPath(ui::CollectionView& /*collectionView*/,
                                               RQCollectionViewReorderableLayout& /*layout*/,
                                               ui::IndexPath /*indexPath*/) {}
  virtual bool itemAtIndexPathCanMoveToIndexPath(ui::CollectionView& /*collectionView*/, ui::IndexPath /*from*/,
                                                 ui::IndexPath /*to*/) {
    return true;
  }
  virtual void itemAtIndexPathWillMoveToIndexPath(ui::CollectionView& /*collectionView*/, ui::IndexPath /*from*/,
                                                  ui::IndexPath /*to*/) {}
  // Inside the batch update that moved the item: reorder the model here.
  virtual void itemAtIndexPathDidMoveToIndexPath(ui::CollectionView& /*collectionView*/, ui::IndexPath /*from*/,
                                                 ui::IndexPath /*to*/) {}
  virtual void willEndDraggingItemAtIndexPath(ui::CollectionView& /*collectionView*/,
                                              RQCollectionViewReorderableLayout& /*layout*/,
                                              ui::IndexPath /*indexPath*/) {}
  virtual void didEndDraggingItemAtIndexPath(ui::CollectionView& /*collectionView*/,
                                             RQCollectionViewReorderableLayout& /*layout*/,
                                             ui::IndexPath /*indexPath*/) {}
};

class RQCollectionViewReorderableLayout : public RQCollectionViewLayout, public ui::GestureRecognizerDelegate {
 public:
  enum ScrollDirection : int64_t { ScrollDirectionNone = 0, ScrollDirectionUp = 1, ScrollDirectionDown = 2 };

  static std::shared_ptr<RQCollectionViewReorderableLayout> make() {
    return std::make_shared<RQCollectionViewReorderableLayout>();
  }
  ~RQCollectionViewReorderableLayout() override;

  // The layout's delegate, seen through the drag's protocol (nothing when it does not speak it).
  std::shared_ptr<RQCollectionViewReorderableLayoutDelegate> reorderDelegate() const;

  const std::shared_ptr<ui::LongPressGestureRecognizer>& longPressGesture() const { return longPress_; }
  const std::shared_ptr<ui::PanGestureRecognizer>& panGesture() const { return pan_; }
  const std::shared_ptr<ui::View>& cellFakeView() const { return cellFakeView_; }
  const std::shared_ptr<ui::DisplayLink>& displayLink() const { return displayLink_; }
  const std::optional<ui::IndexPath>& reorderingCellIndexPath() const { return reorderingCellIndexPath_; }
  ui::Point reorderingCellCenter() const { return reorderingCellCenter_; }
  ui::Point cellFakeViewCenter() const { return cellFakeViewCenter_; }
  ui::Point panTranslation() const { return panTranslation_; }
  int64_t targetScrollDirection() const { return targetScrollDirection_; }
  bool setUped() const { return setUped_; }

  // Depth of the auto-scroll zones at the top and bottom of the visible area, and their distance
  // from its edges (top and bottom used; 0 by default).
  ui::EdgeInsets scrollTrigerEdgeInsets() const { return scrollTrigerEdgeInsets_; }
  void setScrollTrigerEdgeInsets(ui::EdgeInsets insets) { scrollTrigerEdgeInsets_ = insets; }
  ui::EdgeInsets scrollTrigePadding() const { return scrollTrigePadding_; }
  void setScrollTrigePadding(ui::EdgeInsets padding) { scrollTrigePadding_ = padding; }

  void prepareLayout() override;
  Attributes layoutAttributesForElementsInRect(const ui::Rect& rect) override;
  std::shared_ptr<ui::LayoutAttributes> layoutAttributesForItemAtIndexPath(ui::IndexPath indexPath) override;

  // Installs the long press and the pan on the collection view, once.
  void setUpCollectionViewGesture();
  // Hides the dragged item's cell (changes the cached attributes themselves).
  void applyLayoutAttributes(ui::LayoutAttributes& attributes) const;
  void setUpDisplayLink();
  void invalidateDisplayLink();
  void handleLongPressGesture(ui::GestureRecognizer& recognizer);
  void handlePanGesture(ui::GestureRecognizer& recognizer);
  void moveItemIfNeeded();
  void autoScroll();

  // The own pan only during a drag; the own long press not while the collection view scrolls.
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
  bool shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override;

 private:
  void beginDrag(ui::CollectionView& collectionView, ui::Point location);
  void moveDrag(ui::CollectionView& collectionView);
  void endDrag(ui::CollectionView& collectionView);
  std::shared_ptr<RQCollectionViewReorderableLayout> self();

  std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
  std::shared_ptr<ui::PanGestureRecognizer> pan_;
  std::shared_ptr<ui::View> cellFakeView_;
  std::shared_ptr<ui::DisplayLink> displayLink_;
  std::optional<ui::IndexPath> reorderingCellIndexPath_;
  ui::Point reorderingCellCenter_;
  ui::Point cellFakeViewCenter_;
  ui::Point panTranslation_;
  ui::EdgeInsets scrollTrigerEdgeInsets_;
  ui::EdgeInsets scrollTrigePadding_;
  bool setUped_ = false;
  int64_t targetScrollDirection_ = ScrollDirectionNone;
};

// Draws the view's layer into an image of the view's bounds size, not opaque, at scale 4, and
// shows it in the image view: the snapshot of a lifted cell.
void RQSetCellCopiedImage(ui::ImageView& imageView, ui::View& view);
