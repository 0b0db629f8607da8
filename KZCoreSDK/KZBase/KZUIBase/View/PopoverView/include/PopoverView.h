#pragma once
// A popover menu: a short list of entries (image and title per row) in a white, shadowed,
// slightly rounded box next to a view or a point, on top of everything in the key window, over a
// shade that closes it when tapped (dimmed when asked). It opens on the side of its anchor with
// more room. A popover is shown once: make a new one for each showing.
#include <memory>
#include <vector>

#include "PopoverAction.h"
#include "PopoverViewCell.h"
#include "ui/TableView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Window.h"

class PopoverView;

// Both operations are optional.
class PopoverViewDelegate {
 public:
  virtual ~PopoverViewDelegate() = default;
  virtual void popoverViewWillHide(PopoverView& /*popover*/) {}
  virtual void popoverViewDidHide(PopoverView& /*popover*/) {}
};

class PopoverView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  static constexpr double kShowSeconds = 0.1;
  static constexpr double kHideSeconds = 0.25;
  static constexpr double kShadeAlpha = 0.18;

  // A new popover with an empty frame, ready to show.
  static std::shared_ptr<PopoverView> popoverView();
  static std::shared_ptr<PopoverView> make(ui::Rect frame = {});
  explicit PopoverView(ui::Rect frame);
  ~PopoverView() override;

  // Next to a view (on the side with more room), or at a point in window coordinates.
  void showToView(const std::shared_ptr<ui::View>& view, std::vector<std::shared_ptr<PopoverAction>> actions);
  void showToPoint(ui::Point point, std::vector<std::shared_ptr<PopoverAction>> actions);
  // Hides with animation; the delegate hears of it once, however often it is asked.
  void hide();

  std::shared_ptr<PopoverViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<PopoverViewDelegate>& delegate) { delegate_ = delegate; }
  bool hideAfterTouchOutside() const { return hideAfterTouchOutside_; }
  void setHideAfterTouchOutside(bool hide);
  bool showShade() const { return showShade_; }
  void setShowShade(bool show);
  // 0 light, any other value dark.
  unsigned style() const { return style_; }
  void setStyle(unsigned style);
  // Chooses only how far the anchor keeps from the window's sides (27 points for 1, else 30).
  unsigned arrowStyle() const { return arrowStyle_; }
  void setArrowStyle(unsigned style) { arrowStyle_ = style; }

  std::shared_ptr<ui::Window> keyWindow() const { return keyWindow_.lock(); }
  double windowWidth() const { return windowWidth_; }
  double windowHeight() const { return windowHeight_; }
  std::shared_ptr<ui::View> shadeView() const { return shade_; }
  std::shared_ptr<ui::TapGestureRecognizer> tapGesture() const { return tapGesture_.lock(); }
  std::shared_ptr<ui::TableView> tableView() const { return table_; }
  const std::vector<std::shared_ptr<PopoverAction>>& actions() const { return actions_; }
  bool isUpward() const { return isUpward_; }

  // The widest entry in points, rounded up and capped at the window's width less 16.
  double calculateMaxWidth() const;

  void layoutSubviews() override;

  // The table's data source and delegate.
  int64_t numberOfRowsInSection(ui::TableView& table, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAt(ui::TableView& table, ui::IndexPath indexPath) override;
  std::optional<double> heightForRowAt(ui::TableView& table, ui::IndexPath indexPath) override;
  void didSelectRowAt(ui::TableView& table, ui::IndexPath indexPath) override;

 private:
  void setUp();
  void showAt(ui::Point anchor);
  // The hiding animation; the row's handler (when a row was tapped) runs after didHide.
  void dismiss(bool scale, std::shared_ptr<PopoverAction> tapped);

  std::weak_ptr<PopoverViewDelegate> delegate_;
  bool hideAfterTouchOutside_ = true;
  bool showShade_ = false;
  unsigned style_ = 0;
  unsigned arrowStyle_ = 0;
  std::weak_ptr<ui::Window> keyWindow_;
  double windowWidth_ = 0;
  double windowHeight_ = 0;
  std::shared_ptr<ui::View> shade_;
  std::weak_ptr<ui::TapGestureRecognizer> tapGesture_;
  std::shared_ptr<ui::TableView> table_;
  std::vector<std::shared_ptr<PopoverAction>> actions_;
  bool isUpward_ = true;
  bool hiding_ = false;
};

// Degrees to radians, in single precision.
extern "C" float PopoverViewDegreesToRadians(float degrees);
