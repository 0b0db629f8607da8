/*
 * Adapts the calculator RQLayout to a collection view. On each prepareLayout the calculator asks
 * its questions through Questions, which forwards them to the layout's delegate or the data
 * source, and the resulting elements become layout attributes held in cache_. The lookups for
 * rectangles, cells and supplementary views then search that cache without calculating again. The
 * cache before it is kept in oldCache_, so a cell's earlier place can still be found.
 */
#include "RQCollectionViewLayout.h"

#include "ui/CollectionView.h"

// The calculator's delegate: passes its questions on to the layout's delegate, or to the data
// source for the counts. The calculator keeps it weakly; the layout owns it.
class RQCollectionViewLayout::Questions : public RQLayoutDelegate {
 public:
  explicit Questions(RQCollectionViewLayout& owner) : owner_(owner) {}

  bool answers(Op op) const override { return owner_.respondsTo(op); }

  // The delegate comes first, then the data source. The calculator's own layout argument is
  // ignored, and owner_ is passed on instead, so the delegate sees the collection view layout it
  // belongs to.
  int64_t layoutNumberOfSection(RQLayout&) override {
    if (auto delegate = answering(Op::NumberOfSections)) return delegate->layoutNumberOfSection(owner_);
    auto collectionView = owner_.collectionView();
    auto dataSource = collectionView ? collectionView->dataSource() : nullptr;
    // Without a data source the collection view shows one empty section.
    return dataSource ? dataSource->numberOfSections(*collectionView) : 1;
  }
  int64_t numberOfItemsForSection(RQLayout&, int64_t section) override {
    if (auto delegate = answering(Op::NumberOfItems)) return delegate->numberOfItemsForSection(owner_, section);
    auto collectionView = owner_.collectionView();
    auto dataSource = collectionView ? collectionView->dataSource() : nullptr;
    return dataSource ? dataSource->numberOfItemsInSection(*collectionView, section) : 0;
  }
  // The size is {-1, -1} when the delegate is gone or does not answer this question. The questions
  // below fall back to negative values in the same way.
  ui::Size sizeForCellAtIndexPath(RQLayout&, const ui::IndexPath& indexPath) override {
    auto delegate = answering(Op::SizeForCell);
    return delegate ? delegate->sizeForCellAtIndexPath(owner_, indexPath) : ui::Size{-1, -1};
  }
  double absoluteSideForSection(RQLayout&, int64_t section) override {
    auto delegate = answering(Op::AbsoluteSide);
    return delegate ? delegate->absoluteSideForSection(owner_, section) : -1;
  }
  double firstLinendentation(RQLayout&, int64_t section) override {
    auto delegate = answering(Op::FirstLineIndentation);
    return delegate ? delegate->firstLinendentation(owner_, section) : -1;
  }
  ui::Size sizeForHeaderForSection(RQLayout&, int64_t section) override {
    auto delegate = answering(Op::HeaderSize);
    return delegate ? delegate->sizeForHeaderForSection(owner_, section) : ui::Size{-1, -1};
  }
  ui::Size sizeForFooterForSection(RQLayout&, int64_t section) override {
    auto delegate = answering(Op::FooterSize);
    return delegate ? delegate->sizeForFooterForSection(owner_, section) : ui::Size{-1, -1};
  }

 private:
  // Returns the delegate if it exists and answers the question, else null. The shared pointer
  // keeps the delegate alive during the call the caller then makes on it.
  std::shared_ptr<RQCollectionViewLayoutDelegate> answering(Op op) const {
    auto delegate = owner_.delegate();
    return delegate && delegate->answers(op) ? delegate : nullptr;
  }
  RQCollectionViewLayout& owner_;
};

// Questions stores just a reference to the layout, so it can be made while the layout is still
// under construction. questions_ has to hold it, since the calculator's weak reference would not
// keep it alive.
RQCollectionViewLayout::RQCollectionViewLayout()
    : questions_(std::make_shared<Questions>(*this)), layout_(std::make_shared<RQLayout>()) {
  layout_->setDelegate(questions_);
}

// Each of these setters stores the value here and hands it to the calculator, so both copies must
// change together. They do not invalidate the layout: a new value takes effect at the next
// calculation.
void RQCollectionViewLayout::setItemSpace(double space) {
  itemSpace_ = space;
  layout_->setItemSpace(space);
}
void RQCollectionViewLayout::setLineSpacing(double spacing) {
  lineSpacing_ = spacing;
  layout_->setLineSpacing(spacing);
}
void RQCollectionViewLayout::setSectionSpacing(double spacing) {
  sectionSpacing_ = spacing;
  layout_->setSectionSpacing(spacing);
}
void RQCollectionViewLayout::setSectionInset(ui::EdgeInsets inset) {
  sectionInset_ = inset;
  layout_->setSectionInset(inset);
}
void RQCollectionViewLayout::setLineBreak(bool on) {
  lineBreak_ = on;
  layout_->setLineBreak(on);
}
void RQCollectionViewLayout::setAlignCenter(bool on) {
  alignCenter_ = on;
  layout_->setAlignCenter(on);
}
void RQCollectionViewLayout::setVerticleAlignCenter(bool on) {
  verticleAlignCenter_ = on;
  layout_->setVerticleAlignCenter(on);
}
void RQCollectionViewLayout::setAbsoluteSize(bool on) {
  absoluteSize_ = on;
  layout_->setAbsoluteSize(on);
}
void RQCollectionViewLayout::setLayoutDirection(int64_t direction) {
  layoutDirection_ = direction;
  layout_->setLayoutDirection(direction);
}

bool RQCollectionViewLayout::respondsTo(Op op) const {
  auto delegate = delegate_.lock();
  bool answered = delegate && delegate->answers(op);
  // The counts are also answered when there is a collection view, because Questions can then take
  // them from the data source or its default.
  if (op == Op::NumberOfSections || op == Op::NumberOfItems) return answered || collectionView() != nullptr;
  return answered;
}

// Runs the calculator and turns its elements into attributes in the same order. The container size
// is read from the bounds on each run, so a resized view is picked up; without a collection view
// it is zero. A calculator without a result gives nullopt, which is kept apart from an empty list.
std::optional<RQCollectionViewLayout::Attributes> RQCollectionViewLayout::calculateAttributes() {
  auto collectionView = this->collectionView();
  layout_->setContainerSize(collectionView ? collectionView->bounds().size : ui::Size{});
  auto elements = layout_->calculateAttributes();
  if (!elements) return std::nullopt;
  Attributes attributes;
  attributes.reserve(elements->size());
  for (const auto& element : *elements) {
    std::shared_ptr<ui::LayoutAttributes> made;
    switch (element.kind) {
      case RQLayoutElement::Kind::Cell: made = ui::LayoutAttributes::forCell(element.indexPath); break;
      case RQLayoutElement::Kind::Header:
        made = ui::LayoutAttributes::forSupplementaryView(ui::kCollectionElementKindSectionHeader, element.indexPath);
        break;
      case RQLayoutElement::Kind::Footer:
        made = ui::LayoutAttributes::forSupplementaryView(ui::kCollectionElementKindSectionFooter, element.indexPath);
        break;
    }
    made->frame = element.frame;
    attributes.push_back(std::move(made));
  }
  return attributes;
}

void RQCollectionViewLayout::prepareLayout() {
  ui::CollectionViewLayout::prepareLayout();
  // The old cache has to be moved away before the new result is assigned, or the earlier positions
  // would be lost.
  oldCache_ = std::move(cache_);
  cache_ = calculateAttributes();
}

// The fixed container size counts when both its sides are non-zero; otherwise the view's bounds
// are used, or an empty rectangle without a view.
ui::Rect RQCollectionViewLayout::expectRect() const {
  if (containerSize_.width != 0 && containerSize_.height != 0)
    return {0, 0, containerSize_.width, containerSize_.height};
  auto collectionView = this->collectionView();
  return collectionView ? collectionView->bounds() : ui::Rect{};
}

// Without line break, rows (direction 1) scroll sideways at the expected height and columns
// (direction 0) downward at the expected width; with line break rows grow downward and columns
// sideways. Bouncing makes the scrolling extent at least one point larger than the expected one.
ui::Size RQCollectionViewLayout::collectionViewContentSize() const {
  const double cw = contentWidth(), ch = contentHeight();
  const ui::Rect expect = expectRect();
  // With bouncing on and 600 expected, content of 400 or 600 becomes 601, while 800 stays 800.
  // With bouncing off the content is returned as it is.
  auto atLeastOneMore = [this](double content, double expected) {
    return !bounces_ || content > expected ? content : expected + 1;
  };
  if (lineBreak_) {
    if (layoutDirection_ != 0) return {cw, atLeastOneMore(ch, expect.height())};
    return {atLeastOneMore(cw, expect.width()), ch};
  }
  if (layoutDirection_ == 1) return {atLeastOneMore(cw, expect.width()), expect.height()};
  if (layoutDirection_ == 0) return {expect.width(), atLeastOneMore(ch, expect.height())};
  return {cw, ch};
}

// Scans the whole cache. The result shares the cached objects instead of copying them, so a change
// made to one of them stays in the cache until the next prepareLayout.
RQCollectionViewLayout::Attributes RQCollectionViewLayout::layoutAttributesForElementsInRect(const ui::Rect& rect) {
  Attributes found;
  if (cache_)
    for (const auto& attributes : *cache_)
      if (attributes->frame.intersects(rect)) found.push_back(attributes);
  return found;
}

std::shared_ptr<ui::LayoutAttributes> RQCollectionViewLayout::layoutAttributesForItemAtIndexPath(
    ui::IndexPath indexPath) {
  return collectionViewLayoutAttributesForIndexPath(indexPath, false);
}

std::shared_ptr<ui::LayoutAttributes> RQCollectionViewLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, ui::IndexPath indexPath) {
  if (cache_)
    for (const auto& attributes : *cache_)
      if (attributes->elementKind == kind && attributes->indexPath == indexPath) return attributes;
  return nullptr;
}

std::shared_ptr<ui::LayoutAttributes> RQCollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(
    ui::IndexPath indexPath) {
  // Works on a copy so that the base class's object is not altered. The frame comes from the new
  // cache and the alpha is 1, so an inserted cell starts at its final place without fading in. An
  // item missing from the cache gets an empty frame.
  auto attributes = ui::CollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(indexPath)->copy();
  auto cached = collectionViewLayoutAttributesForIndexPath(indexPath, false);
  attributes->frame = cached ? cached->frame : ui::Rect{};
  attributes->alpha = 1.0;
  return attributes;
}

std::shared_ptr<ui::LayoutAttributes> RQCollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(
    ui::IndexPath indexPath) {
  auto attributes = ui::CollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(indexPath)->copy();
  // Full alpha keeps a removed cell from fading; its frame stays the one the base class gave.
  attributes->alpha = 1.0;
  return attributes;
}

// Runs a full calculation to find one cell and leaves both caches as they were, so the result can
// differ from what the cache holds. Null when the calculation fails or has no such cell.
std::shared_ptr<ui::LayoutAttributes> RQCollectionViewLayout::recalculeteLayoutAttributesForIndexPath(
    ui::IndexPath indexPath) {
  auto fresh = calculateAttributes();
  if (fresh)
    for (const auto& attributes : *fresh)
      if (attributes->isCell() && attributes->indexPath == indexPath) return attributes;
  return nullptr;
}

// Finds a cell in the current cache, or with onOld in the one before the last prepareLayout. The
// isCell test is needed because a header or footer may carry the same index path as a cell. Null
// when there is no cache or no match.
std::shared_ptr<ui::LayoutAttributes> RQCollectionViewLayout::collectionViewLayoutAttributesForIndexPath(
    ui::IndexPath indexPath, bool onOld) const {
  const auto& list = onOld ? oldCache_ : cache_;
  if (list)
    for (const auto& attributes : *list)
      if (attributes->isCell() && attributes->indexPath == indexPath) return attributes;
  return nullptr;
}
