#pragma once
// A view whose content scrolls. Its content offset is its bounds origin, so subviews placed in
// content coordinates move as it scrolls. A pan recogniser of its own drags the content (damped
// past an edge when it bounces); after the finger lifts the content glides on and springs back
// to its edges, stepped by a display link on the clock. Table and collection views build on it.
//
// The content may rest between -inset.top and contentSize.height + inset.bottom - bounds height
// (the same across): a content smaller than the view rests at the top.
#include <memory>
#include <optional>
#include <vector>

#include "ui/DisplayLink.h"
#include "ui/GestureRecognizer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/ScrollMotion.h"
#include "ui/View.h"

namespace ui {

class ScrollView;

// What a scroll view tells while it moves. Every operation is optional (default: nothing).
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  // After every change of the content offset, whoever made it.
  virtual void scrollViewDidScroll(ScrollView& /*scrollView*/) {}
  virtual void scrollViewWillBeginDragging(ScrollView& /*scrollView*/) {}
  // The finger lifted; decelerate tells whether the content moves on (a glide or a spring back).
  virtual void scrollViewDidEndDragging(ScrollView& /*scrollView*/, bool /*decelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& /*scrollView*/) {}
  // An animated setContentOffset (or scroll to a row) reached its end.
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& /*scrollView*/) {}
  virtual bool scrollViewShouldScrollToTop(ScrollView& /*scrollView*/) { return true; }
  virtual void scrollViewDidScrollToTop(ScrollView& /*scrollView*/) {}
};

// Views that follow a scroll view without being its delegate (the pull-to-refresh controls).
class ScrollViewObserver {
 public:
  virtual ~ScrollViewObserver() = default;
  virtual void scrollViewContentOffsetDidChange(ScrollView& /*scrollView*/) {}
  virtual void scrollViewContentSizeDidChange(ScrollView& /*scrollView*/) {}
  // The pan began, moved, ended or was cancelled.
  virtual void scrollViewPanStateDidChange(ScrollView& /*scrollView*/, GestureRecognizer::State /*state*/) {}
};

class ScrollView : public View, public GestureRecognizerDelegate {
 public:
  // Clips its content to its bounds, as the platform's scroll views do.
  explicit ScrollView(Rect frame = {});
  static std::shared_ptr<ScrollView> make(Rect frame = {});
  ~ScrollView() override;
  bool isScrollView() const override { return true; }

  Point contentOffset() const { return bounds().origin; }
  // Moves the content at once; a value that is not finite is refused. Stops a glide.
  void setContentOffset(Point offset);
  // Animated: moves there over kScrollAnimationDuration, telling didScroll on every frame and
  // didEndScrollingAnimation at the end (only when it moved).
  void setContentOffset(Point offset, bool animated);
  static constexpr double kScrollAnimationDuration = 0.3;
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(EdgeInsets insets);

  // The range the offset rests in (see the top of this file).
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  // Scrolls the least needed to show the rectangle (content coordinates).
  void scrollRectToVisible(const Rect& rect, bool animated);
  // What a tap on the status bar does: to the top, animated, when scrollsToTop and the delegate
  // agree. Returns whether it scrolled.
  bool scrollToTop();

  bool bounces = true;
  bool alwaysBounceVertical = false;
  bool alwaysBounceHorizontal = false;
  bool scrollsToTop = true;
  bool showsVerticalScrollIndicator = true;
  bool showsHorizontalScrollIndicator = true;
  // Velocity kept per millisecond of a glide (ScrollMotion::kNormalRate or kFastRate).
  double decelerationRate = ScrollMotion::kNormalRate;
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled);

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { delegate_ = delegate; }
  void addObserver(const std::shared_ptr<ScrollViewObserver>& observer);
  void removeObserver(const ScrollViewObserver* observer);

  // The recogniser that drags the content; installed when the view first goes into a window.
  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();

  // GestureRecognizerDelegate, for its own pan: it begins only along an axis that scrolls.
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

  // Whether the content can move along each axis (it is larger than the view, or bounces anyway).
  bool scrollsVertically() const;
  bool scrollsHorizontally() const;

 protected:
  // After every change of the offset (before the delegate hears of it); tables lay out here.
  virtual void contentOffsetDidChange() {}
  void didMoveToWindow() override;

 private:
  void handlePan(PanGestureRecognizer& pan);
  void endDragging(Point velocity);
  // Sets up the glide for a velocity; whether the content will move at all.
  bool prepareMotion(Point velocity);
  void stopMotion();
  void step(DisplayLink& link);
  void applyOffset(Point offset);
  template <typename F>
  void tellObservers(F&& f);

  Size contentSize_;
  EdgeInsets contentInset_;
  bool scrollEnabled_ = true;
  bool tracking_ = false;
  bool dragging_ = false;
  bool decelerating_ = false;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::vector<std::weak_ptr<ScrollViewObserver>> observers_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  Point dragStart_;

  // The glide (one motion per axis) or the animated scroll in progress.
  std::shared_ptr<DisplayLink> link_;
  double lastFrame_ = 0;
  std::optional<ScrollMotion> motionX_;
  std::optional<ScrollMotion> motionY_;
  struct Animation {
    Point from, to;
    double start = 0;
  };
  std::optional<Animation> animation_;
};

}  // namespace ui
