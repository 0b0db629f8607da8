#pragma once
// The progress HUD: a spinner or a short text over a view, hidden at once or after a delay that
// runs on the run loop's clock (a manual clock drives it in tests). Headless: every HUD that is
// shown is recorded (ShownRecord) with its text, mode, host view and the times it showed and hid.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Timer.h"
#include "ui/View.h"

namespace ui {

// An offset this large puts the HUD at the bottom edge of its host.
inline constexpr double kProgressMaxOffset = 1000000.0;

class ProgressHUD : public View {
 public:
  enum class Mode { Indeterminate, Text };

  // Makes a HUD for the view, set to remove itself when hidden, adds it and shows it.
  // With no view the root view (the screen the user is looking at) is used; when there is none
  // the HUD is made but has no host and nothing is shown.
  static std::shared_ptr<ProgressHUD> showHUDAddedTo(std::shared_ptr<View> view, bool animated);
  // The most recently added HUD on the view, or nothing.
  static std::shared_ptr<ProgressHUD> HUDForView(const std::shared_ptr<View>& view);
  // Hides the view's most recent HUD; false when it has none.
  static bool hideHUDForView(const std::shared_ptr<View>& view, bool animated);
  // The view of the screen the user is looking at, found from the application delegate's
  // window; nothing when none is found. Main thread.
  static std::shared_ptr<View> rootView();

  // A HUD sized to the host view (or an empty frame), not yet added.
  static std::shared_ptr<ProgressHUD> make(const std::shared_ptr<View>& host);
  explicit ProgressHUD(Rect frame);
  ~ProgressHUD() override;

  Mode mode() const { return mode_; }
  void setMode(Mode mode) { mode_ = mode; }
  const std::string& labelText() const { return labelText_; }
  void setLabelText(std::string text) { labelText_ = std::move(text); }
  const std::string& detailsLabelText() const { return detailsText_; }
  void setDetailsLabelText(std::string text) { detailsText_ = std::move(text); }
  // Offset of the HUD's centre from its host's centre; y at kProgressMaxOffset means the bottom.
  Point offset() const { return offset_; }
  void setOffset(Point offset) { offset_ = offset; }
  bool isAtBottom() const { return offset_.y >= kProgressMaxOffset; }
  bool removeFromSuperViewOnHide = false;
  std::function<void()> completionBlock;  // runs once the HUD is hidden

  // Shows the HUD when it has a superview; records it.
  void showAnimated(bool animated);
  void hideAnimated(bool animated);
  // Hides after the delay (clock seconds) by a timer on the calling thread's run loop.
  void hideAnimated(bool animated, double afterDelay);

  bool isShowing() const { return showing_; }
  // The view the HUD was shown on (kept after it removed itself).
  std::shared_ptr<View> hostView() const { return host_.lock(); }
  std::optional<double> shownAt() const { return shownAt_; }  // monotonic clock seconds
  std::optional<double> hiddenAt() const { return hiddenAt_; }
  bool wasAnimated() const { return animated_; }

 private:
  void cancelHideTimer();
  Mode mode_ = Mode::Indeterminate;
  std::string labelText_;
  std::string detailsText_;
  Point offset_;
  bool showing_ = false;
  bool animated_ = false;
  std::weak_ptr<View> host_;
  std::optional<double> shownAt_;
  std::optional<double> hiddenAt_;
  std::shared_ptr<platform::Timer> hideTimer_;
};

}  // namespace ui
