#pragma once
// The busy indicator of a device command. The class operations show one indeterminate progress
// HUD over the screen on top and take it away again; there is one at most, whoever asks. The
// class is also a view of its own: eight dots on a circle that grow and shrink in a running wave,
// driven by a display link from the moment it is made.
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/DisplayLink.h"
#include "ui/ImageView.h"
#include "ui/ProgressHUD.h"
#include "ui/View.h"

class KZDeviceControlLoadingView : public ui::View {
 public:
  // Shows the HUD on the root view unless one is held; nothing without a root view.
  static void show();
  // Hides the held HUD, if any.
  static void hide();
  // The HUD held now, or nothing.
  static std::shared_ptr<ui::ProgressHUD> heldIndicator();

  // The view with its dots, animating at once (from another thread: on the main thread soon).
  static std::shared_ptr<KZDeviceControlLoadingView> make(ui::Rect frame = {});
  explicit KZDeviceControlLoadingView(ui::Rect frame);
  // The display link stops with the view.
  ~KZDeviceControlLoadingView() override;

  const std::vector<std::shared_ptr<ui::ImageView>>& imageViews() const { return imageViews_; }
  // Monotonic clock seconds when the wave started; 0 before it starts.
  double beginDate() const { return beginDate_; }
  std::shared_ptr<ui::DisplayLink> timer() const { return timer_; }

  ui::Size intrinsicContentSize() const override;
  // The centre of dot `index` (0 at the top, then clockwise).
  static ui::Point dotCenter(int index);

 private:
  void startAnimation();
  void doAnimate(ui::DisplayLink& link);

  std::vector<std::shared_ptr<ui::ImageView>> imageViews_;
  double beginDate_ = 0;
  std::shared_ptr<ui::DisplayLink> timer_;
};
