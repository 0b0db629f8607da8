/*
 * Lets the user lift a cell with a long press and drag it to a new place. The long press starts
 * and ends the drag, while the pan moves a snapshot view that stands in for the hidden cell. As
 * the snapshot's centre passes over another item, the dragged item is moved there in the
 * collection view. Near the top or bottom edge a display link scrolls the list frame by frame.
 * reorderingCellIndexPath_ and cellFakeView_ hold the drag: beginDrag sets both, and the drop
 * animation's completion clears them.
 */
#include "RQCollectionViewReorderableLayout.h"

#include "RQAutoScroll.h"
#include "platform/RunLoop.h"
#include "ui/CollectionView.h"
#include "ui/Color.h"
#include "ui/DisplayLink.h"
#include "ui/ImageView.h"
#include "ui/Layer.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/Render.h"

namespace {

using ReorderOp = RQCollectionViewReorderableLayoutDelegate::ReorderOp;
using State = ui::GestureRecognizer::State;

constexpr double kLiftDuration = 0.3;
constexpr double kLiftScale = 1.1;
constexpr double kSnapshotScale = 4.0;
constexpr double kLimitDuration = 0.07;

ui::AnimationOptions fromCurrentState() {
  ui::AnimationOptions options;
  options.beginFromCurrentState = true;
  return options;
}

// Ended and Cancelled do not count as idle, so a recognizer is busy until it returns to Possible.
bool idle(const ui::GestureRecognizer& recognizer) {
  return recognizer.state() == State::Possible || recognizer.state() == State::Failed;
}

// The values follow the field order of Scroller, so reordering those fields would mix them up
// without a compile error.
RQAutoScroll::Scroller scrollerOf(ui::CollectionView& view) {
  return {view.contentOffset().y, view.bounds().height(), view.contentSize().height, view.contentInset().top,
          view.contentInset().bottom};
}

}  // namespace

void RQSetCellCopiedImage(ui::ImageView& imageView, ui::View& view) {
  imageView.setImage(ui::snapshot(view, kSnapshotScale));
}

RQCollectionViewReorderableLayout::~RQCollectionViewReorderableLayout() {
  // The link's callback holds the layout weakly, so the layout can be destroyed while the link is
  // still running and has to stop it here.
  if (displayLink_) displayLink_->invalidate();
}

// Needs the layout to be owned by a shared_ptr already, so it cannot be used in the constructor or
// destructor.
std::shared_ptr<RQCollectionViewReorderableLayout> RQCollectionViewReorderableLayout::self() {
  return std::static_pointer_cast<RQCollectionViewReorderableLayout>(shared_from_this());
}

// The base class stores the delegate under its own type. The cast gives null for a delegate
// without the reordering questions, and also when there is none, so callers test for null.
std::shared_ptr<RQCollectionViewReorderableLayoutDelegate> RQCollectionViewReorderableLayout::reorderDelegate() const {
  return std::dynamic_pointer_cast<RQCollectionViewReorderableLayoutDelegate>(delegate());
}

void RQCollectionViewReorderableLayout::prepareLayout() {
  RQCollectionViewLayout::prepareLayout();
  setUpCollectionViewGesture();
  auto delegate = reorderDelegate();
  auto view = collectionView();
  if (delegate && view && delegate->answers(ReorderOp::AutoScrollTrigerEdgeInsets))
    setSectionInset(delegate->autoScrollTrigerEdgeInsets(*view));
}

// Runs at each prepareLayout, but does its work once, at the first pass that has a collection
// view. setUped_ prevents a second pair of recognizers.
void RQCollectionViewReorderableLayout::setUpCollectionViewGesture() {
  auto view = collectionView();
  if (setUped_ || !view) return;
  auto me = self();
  // Shares ownership with the layout but points at its GestureRecognizerDelegate base, the type
  // the recognizers expect.
  std::shared_ptr<ui::GestureRecognizerDelegate> asDelegate(me, static_cast<ui::GestureRecognizerDelegate*>(this));
  longPress_ = ui::LongPressGestureRecognizer::make();
  longPress_->addTarget(me, &RQCollectionViewReorderableLayout::handleLongPressGesture);
  longPress_->setDelegate(asDelegate);
  pan_ = ui::PanGestureRecognizer::make();
  pan_->addTarget(me, &RQCollectionViewReorderableLayout::handlePanGesture);
  pan_->setDelegate(asDelegate);
  // A long press the collection view already has waits until this one has failed.
  for (const auto& recognizer : view->gestureRecognizers())
    if (std::dynamic_pointer_cast<ui::LongPressGestureRecognizer>(recognizer))
      recognizer->requireGestureRecognizerToFail(longPress_);
  // The list scrolls only when the drag's pan has failed (it fails at once outside a drag), so a
  // finger that drags an item never scrolls the list as well.
  view->panGestureRecognizer()->requireGestureRecognizerToFail(pan_);
  // Added after the loop above, so that longPress_ is not found there and made to wait for itself.
  view->addGestureRecognizer(longPress_);
  view->addGestureRecognizer(pan_);
  setUped_ = true;
}

// Hides the dragged cell, leaving a gap under the snapshot. The flag is written to the cached
// attributes and is not reset here; it goes away when prepareLayout builds new ones.
void RQCollectionViewReorderableLayout::applyLayoutAttributes(ui::LayoutAttributes& attributes) const {
  if (reorderingCellIndexPath_ && attributes.indexPath == *reorderingCellIndexPath_) attributes.hidden = true;
}

RQCollectionViewLayout::Attributes RQCollectionViewReorderableLayout::layoutAttributesForElementsInRect(
    const ui::Rect& rect) {
  auto found = RQCollectionViewLayout::layoutAttributesForElementsInRect(rect);
  for (const auto& attributes : found)
    if (attributes->isCell()) applyLayoutAttributes(*attributes);
  return found;
}

std::shared_ptr<ui::LayoutAttributes> RQCollectionViewReorderableLayout::layoutAttributesForItemAtIndexPath(
    ui::IndexPath indexPath) {
  auto attributes = RQCollectionViewLayout::layoutAttributesForItemAtIndexPath(indexPath);
  if (attributes) applyLayoutAttributes(*attributes);
  return attributes;
}

void RQCollectionViewReorderableLayout::setUpDisplayLink() {
  // moveDrag asks for the link on each move inside a zone, so a running one is kept.
  if (displayLink_) return;
  std::weak_ptr<RQCollectionViewReorderableLayout> weak = self();
  displayLink_ = ui::DisplayLink::make(std::weak_ptr<void>(weak), [weak](ui::DisplayLink&) {
    if (auto layout = weak.lock()) layout->autoScroll();
  });
  // The common modes keep it running while the collection view tracks the finger.
  displayLink_->addToRunLoop(&platform::RunLoop::main(), platform::kCommonRunLoopModes);
}

void RQCollectionViewReorderableLayout::invalidateDisplayLink() {
  if (displayLink_) displayLink_->invalidate();
  // Dropping the link lets setUpDisplayLink make a new one when the drag enters a zone again.
  displayLink_.reset();
}

// The press marks the start and end of the drag; its movement is left to the pan handler.
void RQCollectionViewReorderableLayout::handleLongPressGesture(ui::GestureRecognizer& recognizer) {
  auto view = collectionView();
  if (!view) return;
  switch (recognizer.state()) {
    case State::Began: beginDrag(*view, recognizer.location(view.get())); break;
    case State::Ended:
    case State::Cancelled: endDrag(*view); break;
    default: break;
  }
}

void RQCollectionViewReorderableLayout::handlePanGesture(ui::GestureRecognizer& recognizer) {
  auto view = collectionView();
  if (!view) return;
  switch (recognizer.state()) {
    case State::Changed:
      panTranslation_ = static_cast<ui::PanGestureRecognizer&>(recognizer).translation(view.get());
      moveDrag(*view);
      break;
    // Ending the pan just stops the scrolling. The drop belongs to the long press, which covers a
    // drag whose finger did not move at all.
    case State::Ended:
    case State::Cancelled: invalidateDisplayLink(); break;
    default: break;
  }
}

// Lifts the cell at the location. Until the item, the delegate's permission and a visible cell are
// all confirmed, nothing is changed, so a refused press leaves no drag state behind. willBegin is
// sent before the state is set, and didBegin once the lift animation has been started, without
// waiting for its end.
void RQCollectionViewReorderableLayout::beginDrag(ui::CollectionView& view, ui::Point location) {
  auto indexPath = view.indexPathForItemAt(location);
  if (!indexPath) return;
  auto delegate = reorderDelegate();
  auto asks = [&](ReorderOp op) { return delegate && delegate->answers(op); };
  if (asks(ReorderOp::CanMoveItem) && !delegate->canMoveItemAtIndexPath(view, *indexPath)) return;
  auto cell = view.cellForItemAt(*indexPath);
  if (!cell) return;
  if (asks(ReorderOp::WillBeginDragging)) delegate->willBeginDraggingItemAtIndexPath(view, *this, *indexPath);

  reorderingCellIndexPath_ = indexPath;
  // Off during the drag; endDrag turns it on again.
  view.scrollsToTop = false;
  cellFakeView_ = ui::View::make(cell->frame());
  auto& layer = *cellFakeView_->layer();
  layer.setShadowColor(ui::Color::black());
  layer.setShadowOffset({0, 0});
  layer.setShadowOpacity(0.5);
  layer.setShadowRadius(3);
  // The cell's normal look below its highlighted look, which fades out as the cell lifts.
  auto normal = ui::ImageView::make(cell->bounds()), highlighted = ui::ImageView::make(cell->bounds());
  for (const auto& image : {normal, highlighted}) {
    image->setContentMode(ui::ContentMode::ScaleAspectFill);
    image->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  }
  // Both pictures are taken before the layout is invalidated, while the cell is still visible. The
  // highlighted one comes first, so the cell is left in its normal state.
  cell->setHighlighted(true);
  RQSetCellCopiedImage(*highlighted, *cell);
  cell->setHighlighted(false);
  RQSetCellCopiedImage(*normal, *cell);
  view.addSubview(cellFakeView_);
  cellFakeView_->addSubview(normal);
  cellFakeView_->addSubview(highlighted);
  reorderingCellCenter_ = cell->center();
  cellFakeViewCenter_ = cellFakeView_->center();
  // The next layout pass hides the cell, since its index path is now the dragged one.
  invalidateLayout();

  auto fake = cellFakeView_;
  const ui::Rect cellFrame = cell->frame();
  std::weak_ptr<ui::View> fading = highlighted;
  ui::View::animate(
      kLiftDuration, 0, fromCurrentState(),
      [&] {
        fake->setCenter(cellFrame.center());
        // The frame is set before the scale, because a frame does not describe a transformed
        // view's own size. A 100 x 50 cell is then shown as 110 x 55.
        fake->setFrame(cellFrame);
        fake->setTransform(ui::AffineTransform::scale(kLiftScale, kLiftScale));
        highlighted->setAlpha(0);
      },
      [fading](bool) {
        if (auto view = fading.lock()) view->removeFromSuperview();
      });
  if (asks(ReorderOp::DidBeginDragging)) delegate->didBeginDraggingItemAtIndexPath(view, *this, *indexPath);
}

void RQCollectionViewReorderableLayout::moveDrag(ui::CollectionView& view) {
  if (!cellFakeView_) return;
  // The translation is added to the stored centre, not to the view's current one, so successive
  // moves do not add up. From a centre at y 200, translations of 30 and then 45 give 230 and 245.
  cellFakeView_->setCenter(cellFakeViewCenter_ + panTranslation_);
  moveItemIfNeeded();
  const ui::Rect fake = cellFakeView_->frame();
  const RQAutoScroll::Zones zones{scrollTrigerEdgeInsets_.top, scrollTrigerEdgeInsets_.bottom, scrollTrigePadding_.top,
                                  scrollTrigePadding_.bottom};
  auto decision = RQAutoScroll::decide(fake.minY(), fake.maxY(), scrollerOf(view), zones);
  // No decision means the edge is already reached: the direction and the link stay as they are.
  if (!decision) return;
  // Stored for autoScroll, which runs later from the display link.
  targetScrollDirection_ = *decision;
  if (*decision == RQAutoScroll::None)
    invalidateDisplayLink();
  else
    setUpDisplayLink();
}

// Moves the dragged item to the place under the snapshot's centre. Nothing happens over a gap or
// over the item itself, or when the delegate refuses. Called after a finger move and after a
// scroll step, as either can bring another item under the centre.
void RQCollectionViewReorderableLayout::moveItemIfNeeded() {
  auto view = collectionView();
  if (!view || !cellFakeView_ || !reorderingCellIndexPath_) return;
  auto target = view->indexPathForItemAt(cellFakeView_->center());
  // A copy, because the update block overwrites the member before the old path is used for the
  // move.
  const ui::IndexPath current = *reorderingCellIndexPath_;
  if (!target || *target == current) return;
  auto delegate = reorderDelegate();
  auto asks = [&](ReorderOp op) { return delegate && delegate->answers(op); };
  if (asks(ReorderOp::CanMoveToIndexPath) && !delegate->itemAtIndexPathCanMoveToIndexPath(*view, current, *target))
    return;
  if (asks(ReorderOp::WillMoveToIndexPath)) delegate->itemAtIndexPathWillMoveToIndexPath(*view, current, *target);
  view->performBatchUpdates(
      [&] {
        // Changed before the move, so that attributes requested during the update hide the item at
        // its new path.
        reorderingCellIndexPath_ = *target;
        view->moveItem(current, *target);
        if (asks(ReorderOp::DidMoveToIndexPath)) delegate->itemAtIndexPathDidMoveToIndexPath(*view, current, *target);
      },
      nullptr);
}

// One frame of scrolling. The speed is worked out again each time from the snapshot's present
// depth in the zone, and the direction is the one moveDrag stored last.
void RQCollectionViewReorderableLayout::autoScroll() {
  auto view = collectionView();
  if (!view || !cellFakeView_) return;
  const ui::Rect fake = cellFakeView_->frame();
  const RQAutoScroll::Zones zones{scrollTrigerEdgeInsets_.top, scrollTrigerEdgeInsets_.bottom, scrollTrigePadding_.top,
                                  scrollTrigePadding_.bottom};
  const auto scroller = scrollerOf(*view);
  const double speed =
      RQAutoScroll::speed(RQAutoScroll::Direction(targetScrollDirection_), fake.minY(), fake.maxY(), scroller, zones);
  const auto step = RQAutoScroll::step(speed, scroller);
  const double x = view->contentOffset().x;
  auto moveTo = [&](double offset) {
    // The snapshot lives in content coordinates, so it moves by as much as the offset to stay
    // under the finger. When the offset goes from 100 to 110, a centre at y 300 goes to 310, still
    // 200 below the visible top. Changing the stored centre keeps later pan translations correct.
    cellFakeViewCenter_.y += offset - scroller.offset;
    cellFakeView_->setCenter(cellFakeViewCenter_ + panTranslation_);
    view->setContentOffset({x, offset});
  };
  if (step.clamped) {
    // The last bit to the limit eases out, and the scrolling ends there.
    ui::AnimationOptions easeOut;
    easeOut.curve = ui::TimingFunction::EaseOut;
    ui::View::animate(kLimitDuration, 0, easeOut, [&] { moveTo(step.offset); });
    invalidateDisplayLink();
    return;
  }
  view->performBatchUpdates([&] { moveTo(step.offset); }, nullptr);
  // The content has moved under the snapshot, so another item may be below it even though the
  // finger is still.
  moveItemIfNeeded();
}

void RQCollectionViewReorderableLayout::endDrag(ui::CollectionView& view) {
  // A press that lifted nothing (no item under it, or refused) has nothing to drop.
  if (!reorderingCellIndexPath_ || !cellFakeView_) return;
  // Copied because the completion clears the member and still needs the path for the delegate.
  const ui::IndexPath indexPath = *reorderingCellIndexPath_;
  auto delegate = reorderDelegate();
  if (delegate && delegate->answers(ReorderOp::WillEndDragging))
    delegate->willEndDraggingItemAtIndexPath(view, *this, indexPath);
  view.scrollsToTop = true;
  invalidateDisplayLink();
  auto attributes = layoutAttributesForItemAtIndexPath(indexPath);
  auto fake = cellFakeView_;
  std::weak_ptr<RQCollectionViewReorderableLayout> weak = self();
  ui::View::animate(
      kLiftDuration, 0, fromCurrentState(),
      [&] {
        // The scale is removed before the frame is set, in the reverse order of the lift, so the
        // frame applies to an untransformed view. Without attributes the snapshot shrinks back
        // where it is.
        fake->setTransform(ui::AffineTransform::identity());
        if (attributes) fake->setFrame(attributes->frame);
      },
      [weak, fake, indexPath](bool finished) {
        fake->removeFromSuperview();
        auto layout = weak.lock();
        if (!layout) return;
        if (layout->cellFakeView_ == fake) layout->cellFakeView_.reset();
        layout->reorderingCellIndexPath_.reset();
        layout->reorderingCellCenter_ = {};
        layout->cellFakeViewCenter_ = {};
        // Invalidated after the path is cleared, so the rebuilt attributes no longer hide the cell
        // and it shows in its place.
        layout->invalidateLayout();
        auto view = layout->collectionView();
        auto delegate = layout->reorderDelegate();
        // The cleanup above runs in either case, but an interrupted animation sends no didEnd.
        if (finished && view && delegate && delegate->answers(ReorderOp::DidEndDragging))
          delegate->didEndDraggingItemAtIndexPath(*view, *layout, indexPath);
      });
}

// The drag's pan begins only while the long press is active; otherwise it fails and the list's own
// pan can scroll. The long press in turn does not begin while the list is being scrolled.
bool RQCollectionViewReorderableLayout::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
  if (pan_ && &recognizer == pan_.get()) return longPress_ && !idle(*longPress_);
  if (longPress_ && &recognizer == longPress_.get()) {
    auto view = collectionView();
    return !view || idle(*view->panGestureRecognizer());
  }
  return true;
}

bool RQCollectionViewReorderableLayout::shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                                                      ui::GestureRecognizer& other) {
  // The press and the pan must run together, since one drag needs both. While the press is active,
  // the pan declines to run beside other recognizers. Reading longPress_ here relies on the two
  // being created together.
  if (pan_ && &recognizer == pan_.get()) return idle(*longPress_) || &other == longPress_.get();
  if (longPress_ && &recognizer == longPress_.get()) return true;
  auto view = collectionView();
  if (view && longPress_ && &recognizer == view->panGestureRecognizer().get()) return !idle(*longPress_);
  return true;
}
