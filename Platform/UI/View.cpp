#include "ui/View.h"

#include <algorithm>

#include "ui/Window.h"

namespace ui {

std::shared_ptr<View> View::make(Rect frame) { return std::make_shared<View>(frame); }

View::View(Rect frame) : frame_(frame), bounds_(0, 0, frame.width(), frame.height()) {}

View::~View() {
  for (auto& child : subviews_) child->superview_.reset();
}

void View::setFrame(Rect frame) {
  frame_ = frame;
  bounds_.size = frame.size;
}

void View::setBounds(Rect bounds) {
  bounds_ = bounds;
  frame_.size = bounds.size;
}

void View::setAlpha(double alpha) { alpha_ = std::clamp(alpha, 0.0, 1.0); }

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
  if (!view || view.get() == this || isDescendantOf(*view)) return;  // no cycles
  auto keep = view;  // removing it from its old place must not destroy it
  if (auto old = view->superview()) {
    auto& siblings = old->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
  }
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superview_ = weak_from_this();
  keep->didMoveToSuperview();
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
}

void View::removeFromSuperview() {
  auto parent = superview();
  if (!parent) return;
  auto keep = shared_from_this();
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  superview_.reset();
  didMoveToSuperview();
}

bool View::isDescendantOf(const View& ancestor) const {
  for (auto parent = superview(); parent; parent = parent->superview())
    if (parent.get() == &ancestor) return true;
  return false;
}

std::shared_ptr<Window> View::window() const {
  auto parent = superview();
  return parent ? parent->window() : nullptr;
}

std::shared_ptr<ScrollView> ScrollView::make(Rect frame) { return std::make_shared<ScrollView>(frame); }

}  // namespace ui
