#pragma once
// A layer: the look of a view (background, corners, border, shadow, opacity, mask) and a tree
// of extra layers (shapes, gradients) drawn over the view's own content and under its
// subviews. Every view has one layer, which holds the view's geometry: a view and its layer
// always agree. The layer's position is the centre of its bounds in its superlayer (or its
// view's superview), and its transform turns about that centre.
//
// Animations are keyed: adding one under a key that is taken replaces the old one, which stops
// unfinished. Changing a property never animates by itself; view animations (View::animate)
// and added animations do. Layers belong to the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Animation.h"
#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {

class View;

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  static std::shared_ptr<Layer> make();
  Layer() = default;
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Geometry. A frame that is not finite is refused; a negative size is clamped to zero.
  Rect bounds() const { return bounds_; }
  void setBounds(Rect bounds);
  Point position() const { return position_; }
  void setPosition(Point position);
  AffineTransform transform() const { return transform_; }
  void setTransform(const AffineTransform& transform);
  // The box, in the superlayer, of the bounds turned by the transform about the position.
  Rect frame() const;
  // Sets the position and the bounds size so that the frame is the given one (with a
  // transform, the bounds size is the frame's size taken back through the transform's scale).
  void setFrame(Rect frame);
  // From this layer's bounds into its parent (superlayer or superview) and back.
  Point convertToParent(Point p) const;
  Point convertFromParent(Point p) const;

  // Look.
  double opacity() const { return opacity_; }
  void setOpacity(double opacity);  // kept within 0...1
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  std::optional<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { masksToBounds_ = masks; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  Color borderColor() const { return borderColor_; }
  void setBorderColor(Color color);
  std::optional<Color> shadowColor() const { return shadowColor_; }  // none: black
  void setShadowColor(std::optional<Color> color);
  Size shadowOffset() const { return shadowOffset_; }  // (0, -3) by default, as the platform
  void setShadowOffset(Size offset);
  double shadowRadius() const { return shadowRadius_; }  // 3 by default
  void setShadowRadius(double radius);
  double shadowOpacity() const { return shadowOpacity_; }  // 0 by default: no shadow
  void setShadowOpacity(double opacity);
  // A layer whose alpha masks this one (its opacity and content), in this layer's bounds.
  std::shared_ptr<Layer> mask() const { return mask_; }
  void setMask(std::shared_ptr<Layer> mask);

  // Sublayers, back to front.
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
  void removeFromSuperlayer();
  // The view whose layer this is, or nothing for a free layer.
  std::shared_ptr<View> view() const;

  // Content: a request to draw the layer's content again. Each request counts.
  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  uint64_t displayRequests() const { return displayRequests_; }
  void displayIfNeeded() { needsDisplay_ = false; }

  // Animations. The animation is copied; its end is a timer on the calling thread's run loop.
  void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
  std::shared_ptr<Animation> animationForKey(const std::string& key) const;  // the copy added
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  std::vector<std::string> animationKeys() const;
  // Whether an animation added under the key has not ended yet.
  bool isAnimating(const std::string& key) const;

  // Key-path values: "opacity", "position", "position.x", "position.y", "bounds", "bounds.size",
  // "bounds.origin", "transform", "transform.scale", "transform.rotation.z", "backgroundColor",
  // "cornerRadius", "borderWidth", "borderColor", "shadowOpacity", "shadowRadius",
  // "shadowOffset", "shadowColor" and, on shape layers, the stroke and fill key paths.
  virtual AnimationValue valueForKeyPath(const std::string& keyPath) const;
  virtual bool setValueForKeyPath(const std::string& keyPath, const AnimationValue& value);
  // The value on screen at the clock's present time: the model value as running animations
  // change it.
  AnimationValue presentationValue(const std::string& keyPath) const;
  double presentationOpacity() const;
  Rect presentationFrame() const;
  AffineTransform presentationTransform() const;

  // Views being animated without user interaction do not take touches (set by View).
  bool blocksInteraction() const { return interactionBlocks_ > 0; }

 protected:
  // Called before a key path changes, so that a view animation can record where it started.
  void willChange(const char* keyPath);

 private:
  friend class View;
  friend class ViewAnimationTransaction;
  struct Running;
  void stopEntry(size_t index, bool finished);
  void animationEnded(uint64_t id);

  Rect bounds_;
  Point position_;
  AffineTransform transform_;
  double opacity_ = 1;
  bool hidden_ = false;
  std::optional<Color> backgroundColor_;
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;
  double borderWidth_ = 0;
  Color borderColor_ = Color::black();
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -3};
  double shadowRadius_ = 3;
  double shadowOpacity_ = 0;
  std::shared_ptr<Layer> mask_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::weak_ptr<Layer> superlayer_;
  View* owner_ = nullptr;  // the view that owns this layer; it clears this when it goes
  bool needsDisplay_ = false;
  uint64_t displayRequests_ = 0;
  std::vector<std::shared_ptr<Running>> animations_;
  int interactionBlocks_ = 0;
};

}  // namespace ui
