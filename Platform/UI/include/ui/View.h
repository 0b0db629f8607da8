#pragma once
// A view: a rectangle of the screen with its look (its layer), an ordered tree of subviews,
// hit testing, coordinate conversion, layout and animations. Views own their subviews and
// refer to their superview weakly. A view may build its subviews and recognisers in its
// constructor. Views belong to the main thread.
//
// Geometry: the frame is the box, in the superview, of the bounds turned by the transform
// about the centre. Setting the frame sets the centre and the bounds size. The bounds origin
// is the scroll offset: a subview at (x, y) shows at (x - origin.x, y - origin.y).
//
// Bad input is refused or clamped with a warning (ui/Diagnostics.h), never a crash: a frame
// that is not finite, a negative size, a view added to itself or to a view inside it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Animation.h"
#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/Layer.h"
#include "ui/Responder.h"

namespace ui {

class Canvas;  // the drawing layer's canvas
class Window;
class ViewController;
class GestureRecognizer;

enum class ContentMode {
  ScaleToFill,  // stretched to the bounds
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,  // its own size, centred
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

// Where content of a size goes in a rectangle for a content mode.
Rect contentRect(ContentMode mode, Size content, const Rect& in);

// Which parts of a subview follow a change of its superview's size.
enum AutoresizingMask : unsigned {
  AutoresizingNone = 0,
  FlexibleLeftMargin = 1 << 0,
  FlexibleWidth = 1 << 1,
  FlexibleRightMargin = 1 << 2,
  FlexibleTopMargin = 1 << 3,
  FlexibleHeight = 1 << 4,
  FlexibleBottomMargin = 1 << 5,
};

struct AnimationOptions {
  TimingFunction curve = TimingFunction::EaseInEaseOut;
  // Start from what is on screen when an animation of the same property runs; otherwise from
  // the property's model value (the running animation's target).
  bool beginFromCurrentState = false;
  // Let the animated views take touches while they move.
  bool allowUserInteraction = false;
};

class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  static std::shared_ptr<View> make(Rect frame = {});
  explicit View(Rect frame = {});
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  const std::shared_ptr<Layer>& layer() const { return layer_; }

  // Geometry.
  Rect frame() const { return layer_->frame(); }
  virtual void setFrame(Rect frame);
  Rect bounds() const { return layer_->bounds(); }
  virtual void setBounds(Rect bounds);
  Point center() const { return layer_->position(); }
  void setCenter(Point center);
  AffineTransform transform() const { return layer_->transform(); }
  void setTransform(const AffineTransform& transform);

  // Look.
  bool isHidden() const { return layer_->isHidden(); }
  void setHidden(bool hidden);
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double alpha);  // kept within 0...1
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  std::optional<Color> backgroundColor() const { return layer_->backgroundColor(); }
  virtual void setBackgroundColor(std::optional<Color> color);
  // The tint: the view's own, else its superview's, else the default tint.
  Color tintColor() const;
  void setTintColor(std::optional<Color> color);
  bool hasOwnTintColor() const { return tintColor_.has_value(); }
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode);

  // Interaction and identity.
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  // While a touch is in an exclusive-touch view, no other view takes a touch, and the other
  // way round.
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  // A name for tests and the UI driver; not shown.
  const std::string& accessibilityIdentifier() const { return identifier_; }
  void setAccessibilityIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  // The text this view shows, for tests and the UI driver (labels, buttons and fields answer).
  virtual std::optional<std::string> visibleText() const { return std::nullopt; }

  // The tree. Subviews are back to front; adding a view moves it from its former superview.
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Null also while the superview is being constructed or destroyed.
  std::shared_ptr<View> superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }
  // The window whose tree holds this view, or nothing when it is not in one.
  virtual std::shared_ptr<Window> window() const;
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubview(const std::shared_ptr<View>& view, size_t index);
  void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  void sendSubviewToBack(const std::shared_ptr<View>& view);
  void exchangeSubviews(size_t index1, size_t index2);
  // Leaves the superview. Animations of this view and the views inside it stop unfinished.
  void removeFromSuperview();
  void removeAllSubviews();
  bool isDescendantOf(const View& ancestor) const;
  // This view or the first view inside it (depth first) with the tag.
  std::shared_ptr<View> viewWithTag(int64_t tag);

  // Hit testing, with the point in this view's bounds. Views that are hidden, nearly
  // transparent (alpha below 0.01), not interactive, or animating without user interaction
  // take no touches; a point outside the bounds hits nothing, subviews included.
  virtual std::shared_ptr<View> hitTest(Point point);
  virtual bool pointInside(Point point) const;
  // Whether touches can reach this view at all (hidden, alpha, interaction).
  bool takesTouches() const;

  // Conversion between the bounds of two views (null: the window, or the root of the tree).
  Point convertPoint(Point point, const View* to) const;
  Point convertPointFrom(Point point, const View* from) const;
  Rect convertRect(const Rect& rect, const View* to) const;
  Rect convertRectFrom(const Rect& rect, const View* from) const;
  // The frame in window coordinates (the box of the converted bounds).
  Rect frameInWindow() const { return convertRect(bounds(), nullptr); }

  // Layout. A change of size lays the view out again; the layout pass runs on the run loop
  // (or now, with layoutIfNeeded). layoutSubviews places the subviews; the default applies
  // nothing beyond autoresizing, which happens when the size changes.
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  virtual void layoutSubviews() {}
  // The size that suits the view within a size; the default is the view's own size.
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();
  // The view's natural size; -1 for a side without one.
  virtual Size intrinsicContentSize() const { return {-1, -1}; }
  static constexpr double kNoIntrinsicMetric = -1;

  // Drawing: the view draws its own content (over its layer's background, under its
  // sublayers and subviews) in its bounds when the renderer walks the tree.
  virtual void draw(Canvas& canvas, const Rect& rect);
  void setNeedsDisplay() { layer_->setNeedsDisplay(); }

  // Gesture recognisers, which take the touches of this view and the views inside it.
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  // Asked when a recogniser of this view or of a view above it wants to begin on a touch in
  // this view; false makes it fail (controls keep their own taps this way).
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer);

  // First responder (Responder): a view in a window that can become it.
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const override;
  Responder* nextResponder() const override;
  // Resigns the first responder inside this view, if any; true when none is left.
  bool endEditing();

  // The controller whose view this is (set by ViewController).
  std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }

  // Scroll views (tables, collections) answer yes: notices are not placed on them.
  virtual bool isScrollView() const { return false; }

  // Animations. The changes run at once and set the final values; each view property they
  // change (frame, bounds, centre, transform, alpha, background colour) moves on screen from
  // its former value over the duration, after the delay, on the clock. The completion runs
  // when the last of them ends, with finished = false when one was superseded by a later
  // animation of the same property or stopped because its view left the tree. Without any
  // change it runs after the delay and duration with finished = true.
  static void animate(double duration, double delay, AnimationOptions options, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = nullptr);
  static void animate(double duration, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = nullptr);
  // Runs changes without animating them, inside an animation block too.
  static void performWithoutAnimation(const std::function<void()>& changes);

 protected:
  // Hooks for subclasses, around changes of the superview and the window.
  virtual void willMoveToSuperview(View* /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View& /*subview*/) {}
  virtual void willRemoveSubview(View& /*subview*/) {}
  // Called when the inherited tint changes.
  virtual void tintColorDidChange() {}

 private:
  friend class ViewController;
  friend class Window;
  void attach(const std::shared_ptr<View>& view, size_t index);
  void detachFromSuperview(bool stopAnimations);
  void resizeSubviews(Size oldSize);
  void propagateWindowChange(Window* oldWindow, Window* newWindow, bool before);
  void propagateTintChange();
  void markSubtreeNeedsLayout();
  static void scheduleLayoutPass();
  bool sizeChanges(const Rect& newBounds) const;

  std::shared_ptr<Layer> layer_;
  bool opaque_ = true;
  std::optional<Color> tintColor_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  bool userInteractionEnabled_ = true;
  bool exclusiveTouch_ = false;
  int64_t tag_ = 0;
  std::string identifier_;
  std::vector<std::shared_ptr<View>> subviews_;
  View* superview_ = nullptr;  // the superview owns this view and clears this when it goes
  unsigned autoresizingMask_ = AutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool needsLayout_ = true;
  bool subtreeNeedsLayout_ = true;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::weak_ptr<ViewController> controller_;
};

}  // namespace ui
