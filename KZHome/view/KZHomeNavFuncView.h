#pragma once
// The home screen's own top bar: the home chooser on the left (title, link-state spinner, arrow),
// the message and add buttons on the right, and a background strip that reaches up under the
// status bar. The controller colours and moves it; taps go to the delegate with the tapped element.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui/Color.h"
#include "ui/View.h"

namespace ui {
class ActivityIndicator;
class Button;
class ImageView;
class RichLabel;
}  // namespace ui

class KZHomeNavFuncViewDelegate {
 public:
  enum class Op { DidClickMsgBtn, DidClickAddBtn, DidClickHomeChoose };
  virtual ~KZHomeNavFuncViewDelegate() = default;
  virtual bool answers(Op) const { return true; }
  virtual void navFuncViewDidClickMsgBtn(const std::shared_ptr<ui::View>& msgBtn) = 0;
  virtual void navFuncViewDidClickAddBtn(const std::shared_ptr<ui::View>& addBtn) = 0;
  virtual void navFuncViewDidClickHomeChoose(const std::shared_ptr<ui::View>& homeCon) = 0;
};

class KZHomeNavFuncView : public ui::View {
 public:
  static constexpr double kHeight = 44;

  static std::shared_ptr<KZHomeNavFuncView> make(ui::Rect frame = {});
  explicit KZHomeNavFuncView(ui::Rect frame = {});

  // Colours the strip behind the bar (and under the status bar); the bar itself stays clear.
  void setBackgroundColor(std::optional<ui::Color> color) override;
  // The colour of the title, spinner, arrow and icons; redraws the title for the link state.
  void updateStyleWithColor(std::optional<ui::Color> color);
  // Reads the device controller's link status and redraws the title, spinner and arrow.
  void updateDeviceControllerStatus();
  // Where the link status is read: the shared device controller unless set (tests, previews).
  void setLinkStatusSource(std::function<int64_t()> source) { statusSource_ = std::move(source); }

  std::shared_ptr<KZHomeNavFuncViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KZHomeNavFuncViewDelegate> delegate) { delegate_ = std::move(delegate); }

  void msgBtnClick(ui::View& sender);
  void addBtnClick(ui::View& sender);
  void homeConClick(ui::View& sender);

  const std::shared_ptr<ui::View>& homeCon() const { return homeCon_; }
  const std::shared_ptr<ui::RichLabel>& homeLabel() const { return homeLabel_; }
  const std::shared_ptr<ui::ImageView>& homeArrow() const { return homeArrow_; }
  const std::shared_ptr<ui::ActivityIndicator>& activityIndicatorView() const { return activityIndicatorView_; }
  const std::shared_ptr<ui::Button>& msgBtn() const { return msgBtn_; }
  const std::shared_ptr<ui::Button>& addBtn() const { return addBtn_; }
  const std::shared_ptr<ui::View>& bgView() const { return bgView_; }
  const std::optional<ui::Color>& textColor() const { return textColor_; }

 private:
  void setupSubviews();
  void drawTitle(const std::string& title);
  std::shared_ptr<KZHomeNavFuncViewDelegate> answering(KZHomeNavFuncViewDelegate::Op op) const;

  std::shared_ptr<ui::View> homeCon_;
  std::shared_ptr<ui::RichLabel> homeLabel_;
  std::shared_ptr<ui::ImageView> homeArrow_;
  std::shared_ptr<ui::ActivityIndicator> activityIndicatorView_;
  std::shared_ptr<ui::Button> msgBtn_;
  std::shared_ptr<ui::Button> addBtn_;
  std::shared_ptr<ui::ImageView> msgImageView_;
  std::shared_ptr<ui::ImageView> addImageView_;
  std::shared_ptr<ui::View> bgView_;
  std::optional<ui::Color> textColor_;
  std::weak_ptr<KZHomeNavFuncViewDelegate> delegate_;
  std::function<int64_t()> statusSource_;
};
