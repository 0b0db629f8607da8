/*
 * Builds a 44-point bar by hand-computed frames and redraws it from two inputs: a colour and a
 * link status. Construction lays out the views once, then runs the same path as a later colour
 * change: updateStyleWithColor stores the colour and tints the icons, then
 * updateDeviceControllerStatus redraws the title and places the spinner and arrow after it. The
 * title's measured width drives that row, so drawTitle has to run before the other two are placed.
 * Taps pass through answering, which decides whether the delegate hears of them.
 */
#include "KZHomeNavFuncView.h"

#include "KZDeviceController.h"
#include "KZHomeViewSupport.h"
#include "ui/ActivityIndicator.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/RichLabel.h"
#include "ui/Screen.h"
#include "ui/TapGestureRecognizer.h"

namespace {

constexpr double kArrowWidth = 11;
constexpr double kArrowHeight = 8;

// Template rendering lets the view's tint colour replace the image's own colours. A missing image
// comes back as null, and the caller hands that null on to the image view.
std::shared_ptr<ui::Image> templateImage(const std::string& name) {
  auto image = kzhome::image(name);
  return image ? image->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate) : nullptr;
}

}  // namespace

std::shared_ptr<KZHomeNavFuncView> KZHomeNavFuncView::make(ui::Rect frame) {
  return std::make_shared<KZHomeNavFuncView>(frame);
}

KZHomeNavFuncView::KZHomeNavFuncView(ui::Rect frame) : ui::View(frame) { setupSubviews(); }

void KZHomeNavFuncView::setupSubviews() {
  const double W = ui::Screen::main().bounds().width();
  const double S = ui::Application::shared().statusBarHeight();

  // The strip starts above the bar's own origin and ends at its bottom edge: with a status bar of
  // 20 it runs from y -20 to 44, 64 points high.
  bgView_ = ui::View::make({0, -S, W, S + kHeight});
  addSubview(bgView_);

  homeLabel_ = ui::RichLabel::make();
  textColor_ = ui::Color::hex("FFFFFF");  // the first title is white; the colour itself starts unset
  drawTitle("我的家");
  // Unset again before the closing updateStyleWithColor, so the white serves just this first
  // drawing. It stays on the title when the link status is unknown, since the title is then not
  // redrawn.
  textColor_.reset();

  activityIndicatorView_ = ui::ActivityIndicator::make(ui::ActivityIndicator::Style::White);
  activityIndicatorView_->setHidesWhenStopped(true);
  auto title = homeLabel_->frame();
  auto spinner = activityIndicatorView_->bounds().size;
  activityIndicatorView_->setFrame(
      {title.maxX() + 5, title.y() + (title.height() - spinner.height) / 2, spinner.width, spinner.height});
  activityIndicatorView_->stopAnimating();

  homeArrow_ = ui::ImageView::make();
  homeArrow_->setImage(kzhome::image("home_home_choose"));
  homeArrow_->setContentMode(ui::ContentMode::Center);
  homeArrow_->setFrame({title.maxX() + 10, title.y() + (title.height() - kArrowHeight) / 2, kArrowWidth, kArrowHeight});

  // The tap area is a fixed third of the screen width, whatever the title measures. The label,
  // spinner and arrow are placed in this view's coordinates, which start at the bar's origin.
  homeCon_ = ui::View::make({0, 0, W / 3, kHeight});
  homeCon_->addSubview(homeLabel_);
  homeCon_->addSubview(activityIndicatorView_);
  homeCon_->addSubview(homeArrow_);
  addSubview(homeCon_);
  // Back references stay weak: the recogniser and the buttons belong to views of this bar.
  auto* bar = this;
  homeCon_->addGestureRecognizer(ui::TapGestureRecognizer::make([bar](ui::GestureRecognizer& recognizer) {
    if (recognizer.state() == ui::GestureRecognizer::State::Ended) bar->homeConClick(*bar->homeCon_);
  }));

  // The icon is centred in the 33 by 44 button: 7.5 + 18 + 7.5 across and 13 + 18 + 13 down. It
  // takes no touches itself, so they reach the button under it.
  auto makeIconButton = [W](double fromRight, const char* imageName, std::shared_ptr<ui::ImageView>& icon) {
    auto button = ui::Button::make(ui::Rect{W - fromRight, 0, 33, kHeight});
    icon = ui::ImageView::make({7.5, 13, 18, 18});
    icon->setImage(kzhome::image(imageName));
    icon->setContentMode(ui::ContentMode::ScaleAspectFit);
    icon->setUserInteractionEnabled(false);
    button->addSubview(icon);
    return button;
  };
  addBtn_ = makeIconButton(40.5, "home_top_add", addImageView_);
  addBtn_->addAction([bar](ui::Control& sender, ui::ControlEvent) { bar->addBtnClick(sender); }, ui::TouchUpInside);
  addBtn_->setAccessibilityIdentifier("home.add");
  addSubview(addBtn_);
  // 73.5 is 40.5 + 33, so this button's right edge meets the add button's left edge with no gap. A
  // change to the button width has to change this offset as well.
  msgBtn_ = makeIconButton(73.5, "home_top_msg", msgImageView_);
  msgBtn_->addAction([bar](ui::Control& sender, ui::ControlEvent) { bar->msgBtnClick(sender); }, ui::TouchUpInside);
  msgBtn_->setAccessibilityIdentifier("home.msg");
  addSubview(msgBtn_);

  // Has to come last, because it touches the spinner, the arrow and both icons. It also swaps the
  // plain images set above for their template versions.
  updateStyleWithColor(textColor_);
}

// The override sends the colour to the strip and does not pass it to the base class. Before the
// strip exists the colour is dropped.
void KZHomeNavFuncView::setBackgroundColor(std::optional<ui::Color> color) {
  if (bgView_) bgView_->setBackgroundColor(color);
}

// Sizes the label to its text, 15 points from the left and centred in the bar: a text 20 high gets
// y (44 - 20) / 2 = 12. It moves the label alone, so a caller that changes the title must place
// the spinner and arrow again.
void KZHomeNavFuncView::drawTitle(const std::string& title) {
  ui::TextAttributes attributes;
  attributes.font = ui::Font::regular(17);  // plain points: the bar does not scale
  attributes.color = textColor_;
  auto size = kzhome::showText(*homeLabel_, ui::AttributedString(title, attributes));
  homeLabel_->setFrame({15, (kHeight - size.height) / 2, size.width, size.height});
}

void KZHomeNavFuncView::updateStyleWithColor(std::optional<ui::Color> color) {
  // Stored before the status update below, because drawTitle reads the colour from this field.
  textColor_ = color;
  activityIndicatorView_->setStyle(ui::ActivityIndicator::Style::Gray);
  // Set after the style, so that the given colour is applied on top of the gray one.
  activityIndicatorView_->setColor(color);
  for (const auto& [view, name] : {std::pair{homeArrow_, "home_home_choose"}, std::pair{msgImageView_, "home_top_msg"},
                                   std::pair{addImageView_, "home_top_add"}}) {
    view->setImage(templateImage(name));
    view->setTintColor(color);
  }
  updateDeviceControllerStatus();
}

void KZHomeNavFuncView::updateDeviceControllerStatus() {
  // An empty statusSource_ falls back to the shared controller. The status is read once per call;
  // nothing here listens for changes, so the owner has to call again when the link changes.
  const int64_t status = statusSource_ ? statusSource_() : KZDeviceController::sharedController().status();
  const char* title = nullptr;
  bool spinning = false;
  switch (status) {
    case 2: title = "我的家"; break;
    case 1:
      title = "我的家";
      spinning = true;
      break;
    case 0: title = "我的家(未连接)"; break;
    default: return;  // an unknown state leaves the bar as it is
  }
  drawTitle(title);
  auto label = homeLabel_->frame();
  auto spinner = activityIndicatorView_->bounds().size;
  activityIndicatorView_->setFrame(
      {label.maxX() + 5, label.y() + (label.height() - spinner.height) / 2, spinner.width, spinner.height});
  if (spinning)
    activityIndicatorView_->startAnimating();
  else
    activityIndicatorView_->stopAnimating();
  // The arrow makes room for a running spinner. With a label ending at 83 and a spinner 20 wide,
  // the spinner covers 88 to 108 and the arrow starts at 118; without the spinner it starts at 93.
  const double arrowX = spinning ? activityIndicatorView_->frame().maxX() + 10 : label.maxX() + 10;
  homeArrow_->setFrame({arrowX, label.y() + (label.height() - kArrowHeight) / 2, kArrowWidth, kArrowHeight});
}

// Gives the delegate only if it is still alive and accepts this kind of event. The returned shared
// pointer keeps it alive while the caller's call runs.
std::shared_ptr<KZHomeNavFuncViewDelegate> KZHomeNavFuncView::answering(KZHomeNavFuncViewDelegate::Op op) const {
  auto delegate = delegate_.lock();
  return delegate && delegate->answers(op) ? delegate : nullptr;
}

// The sender is ignored here and in the two handlers below: the delegate gets the bar's own stored
// view, so a direct call reports the same element as a tap.
void KZHomeNavFuncView::msgBtnClick(ui::View&) {
  if (auto d = answering(KZHomeNavFuncViewDelegate::Op::DidClickMsgBtn)) d->navFuncViewDidClickMsgBtn(msgBtn_);
}

void KZHomeNavFuncView::addBtnClick(ui::View&) {
  if (auto d = answering(KZHomeNavFuncViewDelegate::Op::DidClickAddBtn)) d->navFuncViewDidClickAddBtn(addBtn_);
}

void KZHomeNavFuncView::homeConClick(ui::View&) {
  if (auto d = answering(KZHomeNavFuncViewDelegate::Op::DidClickHomeChoose)) d->navFuncViewDidClickHomeChoose(homeCon_);
}
