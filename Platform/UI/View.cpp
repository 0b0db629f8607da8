/*
 * Keeps a tree of views, each over a layer that holds its geometry and look. Parents own their
 * children, and superview_ points back up, so attaching and detaching change both sides together
 * and call hooks around the change. A change of size first autoresizes the children and then marks
 * the view for layout; the marks run up to the root, and a pass posted to the main run loop
 * follows them down again. Hit testing, point conversion and first responder handling walk the
 * same tree.
 */
#include "ui/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/RunLoop.h"
#include "ui/Diagnostics.h"
#include "ui/GestureRecognizer.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ui {

std::shared_ptr<View> View::make(Rect frame) { return std::make_shared<View>(frame); }

View::View(Rect frame) : layer_(Layer::make()) {
  // A plain pointer back from the layer, which the destructor clears because others may still hold
  // the layer.
  layer_->owner_ = this;
  setFrame(frame);
}

View::~View() {
  layer_->owner_ = nullptr;
  // Children and recognizers can outlive this view through other owners, so their pointers to it
  // are cleared.
  for (auto& child : subviews_) child->superview_ = nullptr;
  for (auto& r : recognizers_) r->view_ = nullptr;
}

// Geometry -------------------------------------------------------------------------------------

bool View::sizeChanges(const Rect& newBounds) const { return !(newBounds.size == layer_->bounds().size); }

void View::setFrame(Rect frame) {
  // Read before the layer changes, since autoresizing needs the old size to share out the
  // difference.
  Size old = bounds().size;
  layer_->setFrame(frame);
  if (!(bounds().size == old)) {
    // Runs before the layout mark takes effect, so layoutSubviews later starts from the
    // autoresized frames and can override them.
    resizeSubviews(old);
    setNeedsLayout();
  }
}

void View::setBounds(Rect b) {
  Size old = bounds().size;
  layer_->setBounds(b);
  if (!(bounds().size == old)) {
    resizeSubviews(old);
    setNeedsLayout();
  }
}

void View::setCenter(Point center) { layer_->setPosition(center); }

void View::setTransform(const AffineTransform& transform) { layer_->setTransform(transform); }

void View::setHidden(bool hidden) { layer_->setHidden(hidden); }

void View::setAlpha(double alpha) { layer_->setOpacity(alpha); }

void View::setBackgroundColor(std::optional<Color> color) { layer_->setBackgroundColor(color); }

void View::setContentMode(ContentMode mode) {
  if (mode == contentMode_) return;
  contentMode_ = mode;
  setNeedsDisplay();
}

Color View::tintColor() const {
  // The nearest colour set on the view or an ancestor wins. A view that no shared_ptr owns yet
  // skips the loop and falls back to its own colour or the default.
  for (auto v = weak_from_this().lock(); v; v = v->superview())
    if (v->tintColor_) return *v->tintColor_;
  return tintColor_.value_or(Color::defaultTint());
}

void View::setTintColor(std::optional<Color> color) {
  if (color == tintColor_) return;
  tintColor_ = color;
  propagateTintChange();
}

void View::propagateTintChange() {
  tintColorDidChange();
  // A child with its own colour shields its whole subtree from the change. The copy of the list
  // lets tintColorDidChange add or remove views.
  for (auto& child : std::vector(subviews_))
    if (!child->tintColor_) child->propagateTintChange();
}

// Places content of a given size in a rect. The aspect modes scale about the centre, and the
// remaining modes below them keep the size and line up an edge, a corner or the centre.
Rect contentRect(ContentMode mode, Size content, const Rect& in) {
  double w = content.width, h = content.height;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return in;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // Written so that a NaN size is caught as well as zero; dividing by either would spoil the
      // scale.
      if (!(w > 0) || !(h > 0)) return in;
      double sx = in.width() / w, sy = in.height() / h;
      // Content of 200 by 100 in a square of 100 has scales 0.5 and 1: fit gives 100 by 50 with
      // bands above and below, fill gives 200 by 100 reaching 50 past each side.
      double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      return {in.midX() - w * s / 2, in.midY() - h * s / 2, w * s, h * s};
    }
    case ContentMode::Center: return {in.midX() - w / 2, in.midY() - h / 2, w, h};
    case ContentMode::Top: return {in.midX() - w / 2, in.minY(), w, h};
    case ContentMode::Bottom: return {in.midX() - w / 2, in.maxY() - h, w, h};
    case ContentMode::Left: return {in.minX(), in.midY() - h / 2, w, h};
    case ContentMode::Right: return {in.maxX() - w, in.midY() - h / 2, w, h};
    case ContentMode::TopLeft: return {in.minX(), in.minY(), w, h};
    case ContentMode::TopRight: return {in.maxX() - w, in.minY(), w, h};
    case ContentMode::BottomLeft: return {in.minX(), in.maxY() - h, w, h};
    case ContentMode::BottomRight: return {in.maxX() - w, in.maxY() - h, w, h};
  }
  return in;
}

// Tree -----------------------------------------------------------------------------------------

std::shared_ptr<Window> View::window() const {
  // The search starts at the parent and does not test the view itself.
  for (auto p = superview(); p; p = p->superview())
    if (auto w = std::dynamic_pointer_cast<Window>(p)) return w;
  return nullptr;
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) { attach(view, index); }

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // With an unknown sibling the view goes to the front; insertSubviewBelow puts it at the back in
  // that case.
  if (it == subviews_.end()) return addSubview(view);
  attach(view, static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return insertSubview(view, 0);
  attach(view, static_cast<size_t>(it - subviews_.begin()));
}

// The insertion methods end here. A view already in this parent is just reordered, without hooks
// or layout; otherwise the will-hooks run while the old tree is intact, the view changes parent,
// and the did-hooks run once the new tree is complete.
void View::attach(const std::shared_ptr<View>& view, size_t index) {
  if (!view) return;
  // Either case would close a loop in the tree, and the walks up to the root would not end.
  if (view.get() == this || isDescendantOf(*view)) {
    warn("a view cannot be added to itself or to a view inside it: refused");
    return;
  }
  // The caller's pointer may be the old parent's own entry, which the move below erases.
  auto keep = view;  // NOLINT(performance-unnecessary-copy-initialization)
  if (view->superview_ == this) {
    // Only a change of order; the index counts the view at its old place.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t from = static_cast<size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // Removing the view shifts later siblings down by one. In [A, B, C], moving A to index 2
    // erases it, inserts at 1 and gives [B, A, C], just behind C and above B.
    if (index > from) --index;
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    return;
  }
  auto oldWindow = view->window();
  auto newWindow = window();
  // A move within one window skips the window hooks, and so does one between trees without a
  // window.
  bool windowChanges = oldWindow != newWindow;
  view->willMoveToSuperview(this);
  if (windowChanges) view->propagateWindowChange(oldWindow.get(), newWindow.get(), true);
  if (auto old = view->superview()) {
    old->willRemoveSubview(*view);
    auto& siblings = old->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
    old->setNeedsLayout();
  }
  // Clamped this late because the hooks above may have changed the children.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superview_ = this;
  if (windowChanges) keep->propagateWindowChange(oldWindow.get(), newWindow.get(), false);
  keep->didMoveToSuperview();
  didAddSubview(*keep);
  // An inherited colour may differ under the new parent; a colour of the view's own does not.
  if (!keep->tintColor_) keep->propagateTintChange();
  keep->setNeedsLayout();
  setNeedsLayout();
}

// Runs twice for each change, before and after the move, parents ahead of children. The windows
// are plain pointers, which the callers keep alive with their shared_ptrs.
void View::propagateWindowChange(Window* oldWindow, Window* newWindow, bool before) {
  if (before) {
    // The old window hears of it while the view is still inside, so it can drop what it holds
    // about the view.
    if (oldWindow) oldWindow->viewWillLeave(*this);
    willMoveToWindow(newWindow);
  } else {
    didMoveToWindow();
  }
  for (auto& child : std::vector(subviews_)) child->propagateWindowChange(oldWindow, newWindow, before);
}

void View::removeFromSuperview() { detachFromSuperview(true); }

namespace {
void stopAnimationsInTree(View& view) {
  view.layer()->removeAllAnimations();
  for (auto& child : std::vector(view.subviews())) stopAnimationsInTree(*child);
}
}  // namespace

void View::detachFromSuperview(bool stopAnimations) {
  auto parent = superview();
  if (!parent) return;
  // The parent's list may hold the last reference; without this one the erase below would destroy
  // the view in the middle of the method.
  auto keep = shared_from_this();
  // Must be read now, because window() finds nothing once superview_ is cleared.
  auto oldWindow = window();
  willMoveToSuperview(nullptr);
  if (oldWindow) propagateWindowChange(oldWindow.get(), nullptr, true);
  parent->willRemoveSubview(*this);
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  superview_ = nullptr;
  if (oldWindow) propagateWindowChange(oldWindow.get(), nullptr, false);
  // A view that leaves the tree ends its animations unfinished.
  if (stopAnimations) stopAnimationsInTree(*this);
  didMoveToSuperview();
  parent->setNeedsLayout();
}

void View::removeAllSubviews() {
  // Goes over a copy, as each removal erases from subviews_.
  for (auto& child : std::vector(subviews_)) child->removeFromSuperview();
}

// The end of the list is the front. This changes the order without hooks or a layout mark.
void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  // Holds the view over the erase, since the argument may refer to the very entry that is erased.
  auto keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
}

void View::exchangeSubviews(size_t i, size_t j) {
  if (i >= subviews_.size() || j >= subviews_.size()) {
    warn("exchangeSubviews: index out of range, nothing exchanged");
    return;
  }
  std::swap(subviews_[i], subviews_[j]);
}

// A view does not count as its own descendant, so callers that need that case test for it
// separately.
bool View::isDescendantOf(const View& ancestor) const {
  for (auto parent = superview(); parent; parent = parent->superview())
    if (parent.get() == &ancestor) return true;
  return false;
}

// Searches depth first, starting with the view itself, and returns the first match.
std::shared_ptr<View> View::viewWithTag(int64_t tag) {
  if (tag_ == tag) return shared_from_this();
  for (auto& child : subviews_)
    if (auto found = child->viewWithTag(tag)) return found;
  return nullptr;
}

// Hit testing and conversion -------------------------------------------------------------------

bool View::takesTouches() const { return !isHidden() && alpha() >= 0.01 && userInteractionEnabled_; }

bool View::pointInside(Point point) const { return bounds().contains(point); }

// Returns the deepest view that takes the point. Children are asked from the last to the first,
// front before back, and the view answers for itself when none of them does.
std::shared_ptr<View> View::hitTest(Point point) {
  if (!takesTouches() || layer_->blocksInteraction()) return nullptr;
  // Tested before the children, so a part of a child outside these bounds gets no touches, even
  // where it is visible.
  if (!pointInside(point)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto child = *it;  // a hit test may change the tree; keep the child
    if (auto hit = child->hitTest(child->layer_->convertFromParent(point))) return hit;
  }
  return shared_from_this();
}

namespace {
// The chain from a view up to the root of its tree, the view first.
std::vector<const View*> chainToRoot(const View* v) {
  std::vector<const View*> chain;
  while (v) {
    chain.push_back(v);
    auto parent = v->superview();
    v = parent.get();  // kept alive by the tree that holds v
  }
  return chain;
}
}  // namespace

Point View::convertPoint(Point p, const View* to) const {
  if (to == this) return p;
  auto up = chainToRoot(this);
  auto down = to ? chainToRoot(to) : std::vector<const View*>{};
  // Turn at the lowest view both chains share; without one (two trees, or the window asked
  // for), go through the root's bounds, which stand for the window's coordinates.
  size_t upTo = up.size() - 1, downFrom = down.size() ? down.size() - 1 : 0;
  for (size_t i = 0; i < up.size(); ++i) {
    auto it = std::find(down.begin(), down.end(), up[i]);
    // For A and B, both in P under root R, the chains are [A, P, R] and [B, P, R]. Both turn at
    // index 1, so the point goes up from A into P and then down into B.
    if (it != down.end()) {
      upTo = i;
      downFrom = static_cast<size_t>(it - down.begin());
      break;
    }
  }
  for (size_t i = 0; i < upTo; ++i) p = up[i]->layer_->convertToParent(p);
  // The loop tests i before lowering it, so it runs from downFrom - 1 to 0 and ends without going
  // below zero.
  for (size_t i = downFrom; i-- > 0;) p = down[i]->layer_->convertFromParent(p);
  return p;
}

Point View::convertPointFrom(Point p, const View* from) const {
  if (from) return from->convertPoint(p, this);
  // From the window's (the root's) coordinates down to this view.
  auto chain = chainToRoot(this);
  // The root is left out because the point is already in its coordinates: for [V, P, R] the steps
  // are P, then V.
  for (size_t i = chain.size() - 1; i-- > 0;) p = chain[i]->layer_->convertFromParent(p);
  return p;
}

Rect View::convertRect(const Rect& r, const View* to) const {
  return mapCorners(r, [&](Point p) { return convertPoint(p, to); });
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
  if (from) return from->convertRect(r, this);
  return mapCorners(r, [&](Point p) { return convertPointFrom(p, nullptr); });
}

// Layout ---------------------------------------------------------------------------------------

void View::setNeedsLayout() {
  needsLayout_ = true;
  markSubtreeNeedsLayout();
  scheduleLayoutPass();
}

// Flags the ancestors as well, because layoutIfNeeded turns back at a view without a flag and
// would not reach this one.
void View::markSubtreeNeedsLayout() {
  subtreeNeedsLayout_ = true;
  for (auto p = superview(); p; p = p->superview()) p->subtreeNeedsLayout_ = true;
}

void View::scheduleLayoutPass() {
  static std::atomic<bool> scheduled{false};
  // Exchange returns the old value, so just the first request posts a pass and later ones join it.
  if (scheduled.exchange(true)) return;
  // One pass on the next turn of the main run loop lays out every window, as the platform does
  // (a view made on another thread still gets its layout on the main thread).
  platform::RunLoop::main().post([] {
    // Cleared before the work, so a request made during the pass posts another.
    scheduled = false;
    for (auto& w : Window::allWindows()) w->layoutIfNeeded();
  });
}

// Lays out this view if it is marked, then its children, in that order because layoutSubviews may
// set their frames.
void View::layoutIfNeeded() {
  if (!subtreeNeedsLayout_ && !needsLayout_) return;
  auto keep = shared_from_this();
  // Both flags are cleared before the work they stand for, so a mark set from inside
  // layoutSubviews survives to the next pass.
  subtreeNeedsLayout_ = false;
  if (needsLayout_) {
    needsLayout_ = false;
    auto controller = controller_.lock();
    if (controller) controller->viewWillLayoutSubviews();
    layoutSubviews();
    if (controller) controller->viewDidLayoutSubviews();
  }
  for (auto& child : std::vector(subviews_)) child->layoutIfNeeded();
}

namespace {
// One axis of autoresizing: the flexible parts share the change in proportion to their sizes.
void resizeAxis(double& pos, double& len, double oldParent, double delta, bool flexMin, bool flexLen, bool flexMax) {
  // With no flexible part, position and length stay as they are, which keeps the distance to the
  // left or top edge.
  int count = int(flexMin) + int(flexLen) + int(flexMax);
  if (count == 0 || delta == 0) return;
  double minPart = pos, maxPart = oldParent - pos - len;
  double parts =
      (flexMin ? std::fabs(minPart) : 0) + (flexLen ? std::fabs(len) : 0) + (flexMax ? std::fabs(maxPart) : 0);
  double dMin, dLen;
  // In a parent growing from 100 to 150, a child at 10 with length 80 and a flexible length gets
  // all 50 and becomes 130. With both margins flexible instead, each takes 25 and the child moves
  // to 35.
  if (parts > 0) {
    dMin = flexMin ? delta * std::fabs(minPart) / parts : 0;
    dLen = flexLen ? delta * std::fabs(len) / parts : 0;
  } else {
    // Flexible parts that are all zero have no proportions, so they share the change equally.
    dMin = flexMin ? delta / count : 0;
    dLen = flexLen ? delta / count : 0;
  }
  pos += dMin;
  // The far margin's share needs no storing, as it follows from position and length. The length
  // stops at zero when the parent shrinks a lot.
  len = std::max(0.0, len + dLen);
}
}  // namespace

void View::resizeSubviews(Size oldSize) {
  if (!autoresizesSubviews_) return;
  Size now = bounds().size;
  double dw = now.width - oldSize.width, dh = now.height - oldSize.height;
  for (auto& child : std::vector(subviews_)) {
    unsigned m = child->autoresizingMask_;
    if (m == AutoresizingNone) continue;
    Rect f = child->frame();
    double x = f.x(), w = f.width(), y = f.y(), h = f.height();
    resizeAxis(x, w, oldSize.width, dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin);
    resizeAxis(y, h, oldSize.height, dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin);
    child->setFrame({x, y, w, h});
  }
}

// The base answer is the present size, so sizeToFit has an effect mainly where a subclass
// overrides this.
Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
  Rect f = frame();
  Size fits = sizeThatFits(f.size);
  setFrame({f.origin, fits});
}

void View::draw(Canvas&, const Rect&) {}

// Gestures -------------------------------------------------------------------------------------

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  if (auto owner = recognizer->view()) {
    // Adding a recognizer again to the same view changes nothing, so it is not listed twice.
    if (owner.get() == this) return;
    // A recognizer has one view at a time, so it leaves the old one first.
    owner->removeGestureRecognizer(recognizer);
  }
  recognizer->view_ = this;
  recognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
  if (it == recognizers_.end()) return;
  // Keeps the recognizer alive over the erase, so that its view pointer can still be cleared.
  auto keep = *it;
  recognizers_.erase(it);
  keep->view_ = nullptr;
}

bool View::gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }

// Responder ------------------------------------------------------------------------------------

bool View::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  auto win = window();
  // The window stores the first responder, so a view outside any window cannot become it.
  if (!win) return false;
  auto current = win->firstResponder();
  if (current.get() == this) return true;
  if (current) {
    // A holder that will not give up the role keeps it, and the request fails with nothing
    // changed.
    if (!current->canResignFirstResponder()) return false;
    current->resignFirstResponder();
  }
  // Stored as a weak reference, so the role does not keep the view alive.
  win->firstResponder_ = weak_from_this();
  return true;
}

bool View::resignFirstResponder() {
  // The role is cleared only if this view has it; the result is true either way.
  if (auto win = window(); win && win->firstResponder().get() == this) win->firstResponder_.reset();
  return true;
}

bool View::isFirstResponder() const {
  auto win = window();
  return win && win->firstResponder().get() == this;
}

bool View::endEditing() {
  auto win = window();
  if (!win) return true;
  auto current = win->firstResponder();
  // A first responder outside this view's subtree is left alone, and that counts as success.
  if (!current || !(current.get() == this || current->isDescendantOf(*this))) return true;
  current->resignFirstResponder();
  // Asks the window again instead of relying on the call's result, so it is false while any view
  // still has the role.
  return !win->firstResponder();
}

Responder* View::nextResponder() const {
  // A view's controller comes between it and its superview in the chain. The returned pointer does
  // not own its target.
  if (auto controller = controller_.lock()) return controller.get();
  return superview().get();
}

}  // namespace ui
