#pragma once
// A collection-view layout that takes all of its geometry from a layout calculator (RQLayout.h).
//
// It owns one calculator, answers its questions (through its own delegate, with the collection
// view's data source standing in for the counts), feeds it the collection view's bounds at every
// preparation and keeps the result as the cache every query reads. The content size follows the
// scrolling axis; with `bounces` the content is at least one point larger than the expected
// visible size along it, so the collection view always bounces.
//
// Changing a property never invalidates the layout: invalidate it (or reload the collection view)
// for the change to show.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RQCollectionViewLayoutDelegate.h"
#include "RQLayout.h"
#include "ui/CollectionViewLayout.h"
#include "ui/LayoutAttributes.h"

class RQCollectionViewLayout : public ui::CollectionViewLayout {
 public:
  using Attributes = std::vector<std::shared_ptr<ui::LayoutAttributes>>;
  using Op = RQLayoutDelegate::Op;

  RQCollectionViewLayout();
  static std::shared_ptr<RQCollectionViewLayout> make() { return std::make_shared<RQCollectionViewLayout>(); }

  // Kept weakly.
  std::shared_ptr<RQCollectionViewLayoutDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<RQCollectionViewLayoutDelegate>& delegate) { delegate_ = delegate; }

  // The calculator.
  const std::shared_ptr<RQLayout>& layout() const { return layout_; }
  // The result of the last preparation and of the one before; nothing before the first, and
  // nothing when the calculator had no sections.
  const std::optional<Attributes>& cache() const { return cache_; }
  const std::optional<Attributes>& oldCache() const { return oldCache_; }

  // The visible size the content-size rule expects; the collection view's bounds when 0 x 0.
  ui::Size containerSize() const { return containerSize_; }
  void setContainerSize(ui::Size size) { containerSize_ = size; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }

  // Kept here and passed on to the calculator. The calculator may rewrite its own section inset
  // while it shares spare room (RQLayout.h); sectionInset() keeps the value last set here.
  double itemSpace() const { return itemSpace_; }
  void setItemSpace(double space);
  double LineSpacing() const { return lineSpacing_; }
  void setLineSpacing(double spacing);
  double sectionSpacing() const { return sectionSpacing_; }
  void setSectionSpacing(double spacing);
  ui::EdgeInsets sectionInset() const { return sectionInset_; }
  void setSectionInset(ui::EdgeInsets inset);
  bool lineBreak() const { return lineBreak_; }
  void setLineBreak(bool on);
  bool alignCenter() const { return alignCenter_; }
  void setAlignCenter(bool on);
  bool verticleAlignCenter() const { return verticleAlignCenter_; }
  void setVerticleAlignCenter(bool on);
  bool absoluteSize() const { return absoluteSize_; }
  void setAbsoluteSize(bool on);
  int64_t layoutDirection() const { return layoutDirection_; }
  void setLayoutDirection(int64_t direction);

  // The collection view's layout queries, answered from the cache.
  void prepareLayout() override;
  ui::Size collectionViewContentSize() const override;
  Attributes layoutAttributesForElementsInRect(const ui::Rect& rect) override;
  std::shared_ptr<ui::LayoutAttributes> layoutAttributesForItemAtIndexPath(ui::IndexPath indexPath) override;
  std::shared_ptr<ui::LayoutAttributes> layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                                   ui::IndexPath indexPath) override;
  // Appearing items start at their final place, fully visible; disappearing ones stay visible.
  std::shared_ptr<ui::LayoutAttributes> initialLayoutAttributesForAppearingItemAtIndexPath(
      ui::IndexPath indexPath) override;
  std::shared_ptr<ui::LayoutAttributes> finalLayoutAttributesForDisappearingItemAtIndexPath(
      ui::IndexPath indexPath) override;

  // A fresh calculation in the collection view's bounds (0 x 0 without one); the cache stays.
  std::optional<Attributes> calculateAttributes();
  // The cell attributes of a fresh calculation, or nothing.
  std::shared_ptr<ui::LayoutAttributes> recalculeteLayoutAttributesForIndexPath(ui::IndexPath indexPath);
  // The cell attributes in the cache, or in the previous one.
  std::shared_ptr<ui::LayoutAttributes> collectionViewLayoutAttributesForIndexPath(ui::IndexPath indexPath,
                                                                                   bool onOld) const;
  // The visible rectangle the content size is measured against.
  ui::Rect expectRect() const;
  double contentWidth() const { return layout_->contentWidth(); }
  double contentHeight() const { return layout_->contentHeight(); }
  // Whether the calculator's question is answered: the counts also by an attached collection
  // view's data source, the others only by the delegate.
  bool respondsTo(Op op) const;

 private:
  class Questions;  // answers the calculator for this layout
  std::weak_ptr<RQCollectionViewLayoutDelegate> delegate_;
  std::shared_ptr<Questions> questions_;
  std::shared_ptr<RQLayout> layout_;
  std::optional<Attributes> cache_;
  std::optional<Attributes> oldCache_;
  ui::Size containerSize_;
  bool bounces_ = false;
  double itemSpace_ = 0;
  double lineSpacing_ = 0;
  double sectionSpacing_ = 0;
  ui::EdgeInsets sectionInset_;
  bool lineBreak_ = false;
  bool alignCenter_ = false;
  bool verticleAlignCenter_ = false;
  bool absoluteSize_ = false;
  int64_t layoutDirection_ = 0;
};
