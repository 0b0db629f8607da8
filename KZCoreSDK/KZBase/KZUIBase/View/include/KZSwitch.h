#pragma once
// The kit's on/off switch: a rounded outline with a round thumb, small and grey on the left when
// off, large and dark on the right when on. A tap flips it and sends the value-changed event.
// One tap lock serves every switch in the process: after an accepted tap, taps on any switch are
// ignored for 0.75 s, so a row of switches cannot fire commands faster than that.
#include <memory>
#include <optional>

#include "ui/Control.h"
#include "ui/Image.h"

class KZSwitch : public ui::Control {
 public:
  // How long an accepted tap locks every switch.
  static constexpr double kTapLockSeconds = 0.75;
  static constexpr double kAnimationDuration = 0.15;

  // A switch of 40 x 20 design points at (0, 0).
  static std::shared_ptr<KZSwitch> make();
  // An empty frame becomes 40 x 20 design points at (0, 0); a frame taller than wide gets the
  // width 1.5 x its height; any other frame is used as it is.
  static std::shared_ptr<KZSwitch> make(ui::Rect frame);
  explicit KZSwitch(ui::Rect frame);
  ~KZSwitch() override;

  std::shared_ptr<ui::View> thumbView() const { return thumb_; }

  bool on() const { return on_; }
  bool isOn() const { return on_; }
  // Moves to the state without sending an event.
  void setOn(bool on, bool animated);
  void setOn(bool on) { setOn(on, true); }

  // Stored for callers; the switch's look does not follow them.
  std::optional<ui::Color> inactiveColor, activeColor, onTintColor, onColor, borderColor, thumbTintColor, knobColor,
      shadowColor;
  bool isRounded = false;
  std::shared_ptr<ui::Image> onImage, offImage;

  // Whether the process-wide tap lock is set now.
  static bool isTapLocked();

  void layoutSubviews() override;

 private:
  void tapped();
  ui::Rect thumbFrame(bool on) const;
  void applyLook(bool on);

  std::shared_ptr<ui::View> thumb_;
  bool on_ = false;
};

// Exported for hosts that look the switch up by a plain function; does nothing.
extern "C" int createKZSwitch();
