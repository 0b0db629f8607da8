#pragma once
// A headless view: geometry, visibility and an ordered tree of subviews. Nothing is drawn yet;
// the tree is what screens, notices and tests look at. Views belong to the main thread.
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace ui {

class Window;

class View : public std::enable_shared_from_this<View> {
 public:
  static std::shared_ptr<View> make(Rect frame = {});
  explicit View(Rect frame = {});
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  Rect frame() const { return frame_; }
  void setFrame(Rect frame);  // also sets the size of the bounds
  Rect bounds() const { return bounds_; }
  void setBounds(Rect bounds);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);  // kept within 0...1
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

  // Subviews in back-to-front order; adding a view moves it from its former superview.
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubview(const std::shared_ptr<View>& view, size_t index);
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  bool isDescendantOf(const View& ancestor) const;

  // The window whose tree holds this view, or nothing when it is not in one.
  virtual std::shared_ptr<Window> window() const;
  // Scroll views (tables, collections) answer yes: notices are not placed on them.
  virtual bool isScrollView() const { return false; }

 protected:
  // Hooks for subclasses, after the superview changed.
  virtual void didMoveToSuperview() {}

 private:
  Rect frame_;
  Rect bounds_;
  bool hidden_ = false;
  double alpha_ = 1;
  int tag_ = 0;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
};

// A view whose content scrolls; the base of table and collection views.
class ScrollView : public View {
 public:
  using View::View;
  static std::shared_ptr<ScrollView> make(Rect frame = {});
  bool isScrollView() const override { return true; }
  Point contentOffset() const { return contentOffset_; }
  void setContentOffset(Point offset) { contentOffset_ = offset; }
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size) { contentSize_ = size; }

 private:
  Point contentOffset_;
  Size contentSize_;
};

}  // namespace ui
