/*
 * Holds the geometry, look and sublayers of one layer and runs the animations added to it. The
 * stored fields are the model values, and an animation does not write to them. What is on screen
 * is computed on request, by laying the entries of animations_ over the model value at the current
 * time. Most setters first bring their input into range, return when nothing changes, and announce
 * the change through willChange before they store it. Each running animation has an entry with
 * timers on the run loop that lead to its start and stop callbacks. The layer must be owned by a
 * shared_ptr, because the tree and the timers take shared and weak references to it.
 */
#include "ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "AnimationRegistry.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "ui/Diagnostics.h"
#include "ui/View.h"

namespace ui {

// One added animation. Entries are shared so that one stays usable after it has left animations_,
// while its didStop runs. An entry with ended set may still be in the list, and the flag keeps its
// stop from being told twice.
struct Layer::Running {
  uint64_t id = 0;
  std::string key;
  std::shared_ptr<Animation> animation;
  double addedAt = 0;
  bool ended = false;
  std::shared_ptr<platform::Timer> startTimer;
  std::shared_ptr<platform::Timer> endTimer;
};

namespace {
// The end timer finds its entry by this number, because positions in the list shift and several
// animations may have an empty key.
uint64_t nextAnimationId = 1;
double clockNow() { return platform::Clock::current().monotonic(); }
// NaN is caught first because std::clamp would pass it through. So 1.7 becomes 1, -0.2 becomes 0
// and NaN becomes 0.
double unit(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
// Infinity and NaN become 0 here, just as negative numbers do.
double nonNegative(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// Gives a pointer into the variant, or null when it holds another type. The value must outlive the
// pointer.
template <typename T>
const T* as(const AnimationValue& v) {
  return std::get_if<T>(&v);
}
}  // namespace

std::shared_ptr<Layer> Layer::make() { return std::make_shared<Layer>(); }

// Goes through the view's weak reference, so the result is null when no shared_ptr owns the view
// any more.
std::shared_ptr<View> Layer::view() const { return owner_ ? owner_->weak_from_this().lock() : nullptr; }

// The list is moved out first, so a didStop that reaches this layer finds no entries. Animations
// that have ended were already told and are skipped; the others hear didStop(false), which also
// balances the animationStarted of addAnimation.
Layer::~Layer() {
  auto entries = std::move(animations_);
  for (auto& e : entries) {
    if (e->startTimer) e->startTimer->invalidate();
    if (e->endTimer) e->endTimer->invalidate();
    if (!e->ended) {
      detail::animationEnded();
      if (e->animation->didStop) e->animation->didStop(false);
    }
  }
}

// Must be called before the field is written, while the layer still holds the old value.
void Layer::willChange(const char* keyPath) { detail::recordLayerChange(*this, keyPath); }

// Geometry ------------------------------------------------------------------------------------

void Layer::setBounds(Rect bounds) {
  if (!bounds.isFinite()) {
    warn("bounds " + toString(bounds) + " refused: not a finite rectangle");
    return;
  }
  if (bounds.size.width < 0 || bounds.size.height < 0) {
    warn("bounds " + toString(bounds) + " has a negative size: clamped to zero");
    bounds.size.width = std::max(0.0, bounds.size.width);
    bounds.size.height = std::max(0.0, bounds.size.height);
  }
  // Compared after the clamping, so a width of -5 on a layer whose width is already 0 counts as no
  // change.
  if (bounds == bounds_) return;
  willChange("bounds");
  bounds_ = bounds;
}

void Layer::setPosition(Point position) {
  if (!position.isFinite()) {
    warn("position " + toString(position) + " refused: not finite");
    return;
  }
  if (position == position_) return;
  willChange("position");
  position_ = position;
}

void Layer::setTransform(const AffineTransform& transform) {
  if (!transform.isFinite()) {
    warn("transform refused: not finite");
    return;
  }
  if (transform == transform_) return;
  willChange("transform");
  transform_ = transform;
}

// Bounds are placed by their centre, and the transform turns around that centre. With bounds (0,
// 0, 100, 50), position (200, 100) and no transform, the point (10, 10) becomes (-40, -15) from
// the centre and then (160, 85) in the parent.
Point Layer::convertToParent(Point p) const {
  Point fromCenter{p.x - bounds_.midX(), p.y - bounds_.midY()};
  return transform_.apply(fromCenter) + position_;
}

// Takes the steps of convertToParent in reverse: position off, inverse transform, centre of the
// bounds back on.
Point Layer::convertFromParent(Point p) const {
  Point local = transform_.inverted().apply(p - position_);
  return {local.x + bounds_.midX(), local.y + bounds_.midY()};
}

// Derived on each call and not stored. A 100 by 50 layer scaled by 2 at position (200, 100) gives
// the box (-100, -50, 200, 100), moved to (100, 50, 200, 100). The origin of the bounds plays no
// part.
Rect Layer::frame() const {
  Rect centred{-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height()};
  Rect box = transform_.apply(centred);
  return box.offsetBy(position_.x, position_.y);
}

void Layer::setFrame(Rect frame) {
  if (!frame.isFinite()) {
    warn("frame " + toString(frame) + " refused: not a finite rectangle");
    return;
  }
  if (frame.size.width < 0 || frame.size.height < 0) {
    warn("frame " + toString(frame) + " has a negative size: clamped to zero");
    frame.size.width = std::max(0.0, frame.size.width);
    frame.size.height = std::max(0.0, frame.size.height);
  }
  Size size = frame.size;
  if (!transform_.isIdentity()) {
    // The box of a scaled (or turned) rectangle: take the size back through the scale.
    double sx = std::hypot(transform_.a, transform_.b), sy = std::hypot(transform_.c, transform_.d);
    bool axisAligned = transform_.b == 0 && transform_.c == 0;
    // With a scale of 2, a frame 200 wide gives bounds 100 wide, so frame() returns the 200 again.
    // For a turned layer the size is taken as it stands, since a box alone does not determine the
    // size of the rectangle inside it.
    if (axisAligned && sx > 0 && sy > 0) size = {size.width / sx, size.height / sy};
  }
  setPosition({frame.midX(), frame.midY()});
  // The origin of the bounds is kept, so content that is scrolled through it stays where it was.
  setBounds({bounds_.origin, size});
}

// Look ----------------------------------------------------------------------------------------

void Layer::setOpacity(double opacity) {
  opacity = unit(opacity);
  if (opacity == opacity_) return;
  willChange("opacity");
  opacity_ = opacity;
}

// Stored directly, without willChange, so no change is recorded for it.
void Layer::setHidden(bool hidden) { hidden_ = hidden; }

void Layer::setBackgroundColor(std::optional<Color> color) {
  if (color == backgroundColor_) return;
  willChange("backgroundColor");
  backgroundColor_ = color;
}

void Layer::setCornerRadius(double radius) {
  radius = nonNegative(radius);
  if (radius == cornerRadius_) return;
  willChange("cornerRadius");
  cornerRadius_ = radius;
}

void Layer::setBorderWidth(double width) {
  width = nonNegative(width);
  if (width == borderWidth_) return;
  willChange("borderWidth");
  borderWidth_ = width;
}

void Layer::setBorderColor(Color color) {
  if (color == borderColor_) return;
  willChange("borderColor");
  borderColor_ = color;
}

void Layer::setShadowColor(std::optional<Color> color) {
  if (color == shadowColor_) return;
  willChange("shadowColor");
  shadowColor_ = color;
}

void Layer::setShadowOffset(Size offset) {
  if (!offset.isFinite() || offset == shadowOffset_) return;
  willChange("shadowOffset");
  shadowOffset_ = offset;
}

void Layer::setShadowRadius(double radius) {
  radius = nonNegative(radius);
  if (radius == shadowRadius_) return;
  willChange("shadowRadius");
  shadowRadius_ = radius;
}

void Layer::setShadowOpacity(double opacity) {
  opacity = unit(opacity);
  if (opacity == shadowOpacity_) return;
  willChange("shadowOpacity");
  shadowOpacity_ = opacity;
}

// Null takes the mask away. Like hidden, the mask is stored without willChange.
void Layer::setMask(std::shared_ptr<Layer> mask) {
  if (mask.get() == this) {
    warn("a layer cannot mask itself");
    return;
  }
  mask_ = std::move(mask);
}

// Tree ----------------------------------------------------------------------------------------

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
  if (!layer) return;
  // Walks from this layer up to the root. Accepting one of these layers as a child would close a
  // ring, and walks like this one would then never end.
  for (auto p = shared_from_this(); p; p = p->superlayer()) {
    if (p == layer) {
      warn("a layer cannot be added to itself or to a layer inside it");
      return;
    }
  }
  if (layer->owner_) {
    warn("a view's layer is placed by its view: add the view instead");
    return;
  }
  auto keep = layer;  // NOLINT(performance-unnecessary-copy-initialization): `layer` may be the old parent's own entry
  keep->removeFromSuperlayer();
  // Clamped after the removal, since a move inside the same parent shortens the list. With A, B, C
  // and A inserted at 3, the list is B, C by now, the index becomes 2 and the result is B, C, A.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  // The parent owns its sublayers and the way back is weak, so the two do not keep each other
  // alive.
  keep->superlayer_ = weak_from_this();
}

void Layer::removeFromSuperlayer() {
  auto parent = superlayer();
  if (!parent) return;
  // The parent's list may hold the last reference to this layer, and superlayer_ is still written
  // after the erase.
  auto keep = shared_from_this();
  auto& list = parent->sublayers_;
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  superlayer_.reset();
}

void Layer::setNeedsDisplay() {
  needsDisplay_ = true;
  // Grows even when the flag is already set, so a new request can be told from an older one.
  ++displayRequests_;
}

// Animations ----------------------------------------------------------------------------------

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
  if (!animation) return;
  // The layer runs its own clone, and the object the caller passed in is not the one stored.
  auto copy = animation->clone();
  // A basic animation without a start value starts from what is on screen now.
  if (auto basic = std::dynamic_pointer_cast<BasicAnimation>(copy))
    if (std::holds_alternative<std::monostate>(basic->fromValue)) basic->fromValue = presentationValue(basic->keyPath);
  // Done after the start value was read. If the old animation had brought the opacity to 0.5, the
  // new one starts at 0.5; removed earlier, it would have let the value jump back to the model's.
  // The old one hears didStop(false) here. Animations with an empty key do not replace each other.
  if (!key.empty()) removeAnimationForKey(key);

  auto entry = std::make_shared<Running>();
  entry->id = nextAnimationId++;
  entry->key = key;
  entry->animation = copy;
  entry->addedAt = clockNow();
  animations_.push_back(entry);
  // Each entry is matched by one detail::animationEnded, from the natural end, a removal or the
  // destructor.
  detail::animationStarted();

  std::weak_ptr<Layer> weak = weak_from_this();
  uint64_t id = entry->id;
  double begin = std::max(0.0, copy->beginTime);
  // Without a delay didStart runs inside this call, when the entry is already in the list.
  // Otherwise a timer calls it, provided the layer still exists.
  if (copy->didStart) {
    if (begin <= 0) {
      copy->didStart();
    } else {
      entry->startTimer = platform::Timer::scheduled(
          begin, false,
          [weak, copy](platform::Timer&) {
            if (weak.lock() && copy->didStart) copy->didStart();
          },
          platform::kCommonRunLoopModes);
    }
  }
  double end = copy->activeDuration();
  // An animation of infinite length gets no end timer and runs until it is removed or the layer
  // goes away.
  if (std::isfinite(end)) {
    entry->endTimer = platform::Timer::scheduled(
        end, false,
        [weak, id](platform::Timer&) {
          if (auto layer = weak.lock()) layer->animationEnded(id);
        },
        platform::kCommonRunLoopModes);
  }
}

// The natural end, reached from the end timer. An id that is no longer listed is ignored.
void Layer::animationEnded(uint64_t id) {
  auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e->id == id; });
  if (it == animations_.end() || (*it)->ended) return;
  auto entry = *it;
  entry->ended = true;
  detail::animationEnded();
  // An animation that is not removed on completion stays listed as ended and still counts in
  // presentationValue. A removed one leaves before didStop runs, so the callback no longer finds
  // it.
  if (entry->animation->removedOnCompletion) animations_.erase(it);
  auto keep = shared_from_this();  // a completion may drop the last reference to this layer
  if (entry->animation->didStop) entry->animation->didStop(true);
}

// Ends an entry early. It leaves the list and its timers are stopped before didStop runs, since
// that callback may change animations_. The callers hold a reference to the layer for the same
// reason.
void Layer::stopEntry(size_t index, bool finished) {
  auto entry = animations_[index];
  animations_.erase(animations_.begin() + static_cast<std::ptrdiff_t>(index));
  if (entry->startTimer) entry->startTimer->invalidate();
  if (entry->endTimer) entry->endTimer->invalidate();
  if (entry->ended) return;  // its stop was told when it ended
  entry->ended = true;
  detail::animationEnded();
  if (entry->animation->didStop) entry->animation->didStop(finished);
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
  for (const auto& e : animations_)
    if (e->key == key) return e->animation;
  return nullptr;
}

// False for an animation that has ended but was kept, although animationForKey still returns it.
bool Layer::isAnimating(const std::string& key) const {
  for (const auto& e : animations_)
    if (e->key == key) return !e->ended;
  return false;
}

void Layer::removeAnimationForKey(const std::string& key) {
  for (size_t i = 0; i < animations_.size(); ++i) {
    if (animations_[i]->key == key) {
      auto keep = shared_from_this();
      stopEntry(i, false);
      // The list has changed by now, and didStop may have changed it further, so the loop must not
      // go on.
      return;
    }
  }
}

void Layer::removeAllAnimations() {
  if (animations_.empty()) return;
  auto keep = shared_from_this();
  while (!animations_.empty()) stopEntry(0, false);
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& e : animations_)
    if (!e->key.empty()) keys.push_back(e->key);
  return keys;
}

// Key paths -----------------------------------------------------------------------------------

AnimationValue Layer::valueForKeyPath(const std::string& k) const {
  if (k == "opacity") return opacity_;
  if (k == "position") return position_;
  if (k == "position.x") return position_.x;
  if (k == "position.y") return position_.y;
  if (k == "bounds") return bounds_;
  if (k == "bounds.size") return bounds_.size;
  if (k == "bounds.origin") return bounds_.origin;
  if (k == "transform") return transform_;
  // Read back from the matrix: a = 2 and b = 0 give a scale of 2, while a = 0 and b = 1 give an
  // angle of half pi. The scale is taken along x alone.
  if (k == "transform.scale") return std::hypot(transform_.a, transform_.b);
  if (k == "transform.rotation.z" || k == "transform.rotation") return std::atan2(transform_.b, transform_.a);
  if (k == "backgroundColor")
    return backgroundColor_ ? AnimationValue(*backgroundColor_) : AnimationValue(Color::clear());
  if (k == "cornerRadius") return cornerRadius_;
  if (k == "borderWidth") return borderWidth_;
  if (k == "borderColor") return borderColor_;
  if (k == "shadowOpacity") return shadowOpacity_;
  if (k == "shadowRadius") return shadowRadius_;
  if (k == "shadowOffset") return shadowOffset_;
  if (k == "shadowColor") return shadowColor_.value_or(Color::black());
  return std::monostate{};
}

// True means that the path exists and the value has its type, even when the setter then refused or
// clamped the value. A mismatch returns false and changes nothing.
bool Layer::setValueForKeyPath(const std::string& k, const AnimationValue& v) {
  if (auto d = as<double>(v)) {
    if (k == "opacity") return setOpacity(*d), true;
    if (k == "position.x") return setPosition({*d, position_.y}), true;
    if (k == "position.y") return setPosition({position_.x, *d}), true;
    // Replaces the whole transform, so an earlier rotation is lost; the rotation path drops an
    // earlier scale in the same way.
    if (k == "transform.scale") return setTransform(AffineTransform::scale(*d, *d)), true;
    if (k == "transform.rotation.z" || k == "transform.rotation")
      return setTransform(AffineTransform::rotation(*d)), true;
    if (k == "cornerRadius") return setCornerRadius(*d), true;
    if (k == "borderWidth") return setBorderWidth(*d), true;
    if (k == "shadowOpacity") return setShadowOpacity(*d), true;
    if (k == "shadowRadius") return setShadowRadius(*d), true;
  }
  if (auto p = as<Point>(v)) {
    if (k == "position") return setPosition(*p), true;
    if (k == "bounds.origin") return setBounds({*p, bounds_.size}), true;
  }
  if (auto s = as<Size>(v)) {
    if (k == "bounds.size") return setBounds({bounds_.origin, *s}), true;
    if (k == "shadowOffset") return setShadowOffset(*s), true;
  }
  if (auto r = as<Rect>(v); r && k == "bounds") return setBounds(*r), true;
  if (auto t = as<AffineTransform>(v); t && k == "transform") return setTransform(*t), true;
  if (auto c = as<Color>(v)) {
    if (k == "backgroundColor") return setBackgroundColor(*c), true;
    if (k == "borderColor") return setBorderColor(*c), true;
    if (k == "shadowColor") return setShadowColor(*c), true;
  }
  return false;
}

// Starts from the model value and passes it through the animations in the order they were added.
// Each one receives the result so far, so a later animation works on top of an earlier one, and
// one that gives no value leaves the result as it was.
AnimationValue Layer::presentationValue(const std::string& keyPath) const {
  AnimationValue value = valueForKeyPath(keyPath);
  if (animations_.empty()) return value;
  double now = clockNow();
  for (const auto& e : animations_) {
    if (!e->animation->animates(keyPath)) continue;
    if (auto v = e->animation->valueAt(keyPath, now - e->addedAt, value)) value = *v;
  }
  return value;
}

double Layer::presentationOpacity() const {
  auto v = presentationValue("opacity");
  auto d = as<double>(v);
  return d ? *d : opacity_;
}

AffineTransform Layer::presentationTransform() const {
  auto v = presentationValue("transform");
  auto t = as<AffineTransform>(v);
  return t ? *t : transform_;
}

// The same geometry as frame(), with the animated position, bounds and transform in place of the
// stored ones.
Rect Layer::presentationFrame() const {
  auto pv = presentationValue("position");
  auto bv = presentationValue("bounds");
  Point position = as<Point>(pv) ? *as<Point>(pv) : position_;
  Rect bounds = as<Rect>(bv) ? *as<Rect>(bv) : bounds_;
  Rect centred{-bounds.width() / 2, -bounds.height() / 2, bounds.width(), bounds.height()};
  return presentationTransform().apply(centred).offsetBy(position.x, position.y);
}

}  // namespace ui
