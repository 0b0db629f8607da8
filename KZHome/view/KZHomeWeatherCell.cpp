/*
 * Shows a greeting over two columns of readings, outdoor on the left and indoor on the right of a
 * thin centre line. The constructor creates the views and gives the fixed captions their frames;
 * refreshSubviews then fills in texts, colours and the remaining frames, and setWelcome runs it
 * again with new data. The refresh depends on those caption frames, so it cannot come before
 * setupSubviews. Missing records or fields turn into a placeholder on the way to the labels, which
 * lets an empty cell use the same path as a full one.
 */
#include "KZHomeWeatherCell.h"

#include "KZHomeViewSupport.h"
#include "platform/Format.h"
#include "platform/UserDefaults.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/RichLabel.h"
#include "ui/Screen.h"
#include "ui/TapGestureRecognizer.h"

using ui::S;

namespace {

constexpr const char* kPlaceholder = "-/-";

// Both an absent value and a JSON null give the placeholder. A real 0 is a reading and is shown as
// 0.
std::string valueText(const std::optional<nlohmann::json>& value) {
  if (!value || value->is_null()) return kPlaceholder;
  return platform::format("%@", *value);
}

std::string valueText(const std::optional<std::string>& value) { return value ? *value : kPlaceholder; }

// The member pointer lets one helper serve both records, and the field's type picks the valueText
// overload. A null record is checked before the field is touched.
template <class Record, class Field>
std::string fieldText(const std::shared_ptr<Record>& record, Field Record::*field) {
  return record ? valueText(record.get()->*field) : kPlaceholder;
}

// A transparent 1 x 1 image: the outdoor icon's placeholder.
std::shared_ptr<ui::Image> emptyImage() {
  // Four zero bytes make the single pixel. The image is built once and shared between cells.
  static const auto image = ui::Image::fromPixels(1, 1, std::vector<uint8_t>(4, 0));
  return image;
}

}  // namespace

std::shared_ptr<KZHomeWeatherCell> KZHomeWeatherCell::make(std::optional<std::string> reuseIdentifier) {
  return std::make_shared<KZHomeWeatherCell>(std::move(reuseIdentifier));
}

// The colour comes first because setupSubviews already draws with it. That call ends in a refresh,
// so a new cell shows its default texts before setWelcome is called.
KZHomeWeatherCell::KZHomeWeatherCell(std::optional<std::string> reuseIdentifier)
    : ui::TableViewCell(Style::Default, std::move(reuseIdentifier)) {
  setSelectionStyle(SelectionStyle::None);
  checkTextColor();
  setupSubviews();
}

// Overwrites the four values together: an absent argument brings back the default text and does
// not keep the previous one, so a reused cell carries nothing over from its last content.
void KZHomeWeatherCell::setWelcome(std::optional<std::string> welcome,
                                   std::shared_ptr<KZHomeInnerWeatherModel> innerWeather,
                                   std::shared_ptr<KZHomeOutWeatherModel> outWeather,
                                   std::optional<std::string> location) {
  outModel_ = std::move(outWeather);
  innerModel_ = std::move(innerWeather);
  welcome_ = std::move(welcome);
  location_ = std::move(location);
  checkTextColor();
  refreshSubviews();
}

void KZHomeWeatherCell::checkTextColor() {
  if (auto color = kzhome::styleTextColor()) textColor_ = color;
}

// A style other than 1, 2 or 3 leaves the background colour as it was, while the image is still
// looked up under the style's text, such as "home_top_bg_3" for 3.
void KZHomeWeatherCell::setupBgImage() {
  auto number = kzhome::styleNumber();
  if (number == 1) bgView_->setBackgroundColor(ui::Color::hex("7d7d7d"));
  if (number == 2) bgView_->setBackgroundColor(ui::Color::hex("fce4e7"));
  if (number == 3) bgView_->setBackgroundColor(ui::Color::hex("e9edf0"));
  bgImage_->setImage(kzhome::image(platform::format("home_top_bg_%@", kzhome::styleText())));
}

ui::AttributedString KZHomeWeatherCell::line(const std::string& text, double size) const {
  return kzhome::text(text, size, textColor_);
}

// The unit is a second run at half the size of the value. It is appended to the placeholder as
// well, giving "-/-℃".
ui::AttributedString KZHomeWeatherCell::temperature(const std::string& value) const {
  auto text = line(value, 36);
  text.append(line("℃", 18));
  return text;
}

// Sizes the label to its text and returns the frame, so a caller can align to the right in two
// steps: place at x 0 to measure, then move by the measured width.
ui::Rect KZHomeWeatherCell::place(ui::RichLabel& label, const ui::AttributedString& text, ui::Point origin) {
  auto size = kzhome::showText(label, text);
  label.setFrame({origin.x, origin.y, size.width, size.height});
  return label.frame();
}

void KZHomeWeatherCell::setupSubviews() {
  const double W = ui::Screen::main().bounds().width();
  // The centre line is 1 point wide with equal halves beside it: a width of 375 gives a left
  // column of 187, the line at 187 and the right column from 188.
  const double Lc = (W - 1) / 2;
  const double Rc = Lc + 1;
  const double C = S(54);
  setBackgroundColor(ui::Color::hex("747578"));

  // Reaches 1000 points above the cell and ends level with its bottom, so the style's colour also
  // fills the area seen when the table is pulled down.
  bgView_ = ui::View::make({0, -1000, W, S(kHeight) + 1000});
  bgImage_ = ui::ImageView::make({0, 0, W, S(kHeight)});
  bgImage_->setContentMode(ui::ContentMode::ScaleAspectFill);
  welcomeLabel_ = ui::RichLabel::make();
  centerLine_ = ui::View::make({Lc, C, 1, S(100)});
  centerLine_->setBackgroundColor(textColor_);
  locationLabel_ = ui::RichLabel::make();
  locationLabel_->setUserInteractionEnabled(true);
  locationLabel_->setAccessibilityIdentifier("home.weather.location");
  auto* cell = this;
  locationLabel_->addGestureRecognizer(ui::TapGestureRecognizer::make([cell](ui::GestureRecognizer& r) {
    if (r.state() != ui::GestureRecognizer::State::Ended) return;
    if (auto d = cell->answering(KZHomeWeatherCellDelegate::Op::DidClickLocation))
      d->homeWeatherCellDidClickLocation(cell->locationLabel_);
  }));
  locationArrow_ = ui::ImageView::make();
  outLabel_ = ui::RichLabel::make();
  outTempLabel_ = ui::RichLabel::make();
  outPM25Text_ = ui::RichLabel::make();
  outPM25Value_ = ui::RichLabel::make();
  airTextLabel_ = ui::RichLabel::make();
  outTextLabel_ = ui::RichLabel::make();
  outIcon_ = ui::ImageView::make();
  outIcon_->setContentMode(ui::ContentMode::ScaleAspectFit);
  innerTextLabel_ = ui::RichLabel::make();
  innerTextLabel_->layer()->setCornerRadius(2);
  innerTextLabel_->setClipsToBounds(true);
  innerTextLabel_->setBackgroundColor(textColor_);
  innerLabel_ = ui::RichLabel::make();
  innerTempLabel_ = ui::RichLabel::make();
  innerPM25Text_ = ui::RichLabel::make();
  innerPM25Value_ = ui::RichLabel::make();
  innerCH2OText_ = ui::RichLabel::make();
  innerCH2OValue_ = ui::RichLabel::make();
  innerHUMIText_ = ui::RichLabel::make();
  innerHUMIValue_ = ui::RichLabel::make();
  innerCO2Text_ = ui::RichLabel::make();
  innerCO2Value_ = ui::RichLabel::make();
  buyBtn_ = ui::Button::make(ui::Rect{W - S(25) - S(50), 0, S(50), S(18)});
  buyBtn_->layer()->setCornerRadius(S(9));
  buyBtn_->layer()->setBorderWidth(1);
  buyBtn_->setTitle("检测仪");
  buyBtn_->titleLabel()->setFont(kzhome::regularFont(12));
  buyBtn_->addAction([cell](ui::Control& sender, ui::ControlEvent) { cell->buyBtnClick(sender); }, ui::TouchUpInside);

  // The order is the stacking order: the colour, then the image, then the content on top. A view
  // put before bgImage_ would be covered by it.
  for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{
           bgView_,         bgImage_,        welcomeLabel_,   centerLine_,     locationLabel_,
           locationArrow_,  outLabel_,       outTempLabel_,   outPM25Text_,    outPM25Value_,
           airTextLabel_,   outTextLabel_,   outIcon_,        innerTextLabel_, innerLabel_,
           innerTempLabel_, innerPM25Text_,  innerPM25Value_, innerCH2OText_,  innerCH2OValue_,
           innerHUMIText_,  innerHUMIValue_, innerCO2Text_,   innerCO2Value_,  buyBtn_})
    addSubview(view);

  // The fixed captions get their frames once; a refresh gives them only their colour.
  place(*outLabel_, line("室外", 12), {0, C});
  // Moves the measured label so that it ends S(30) before the centre line. At scale 1, with Lc 187
  // and a text 24 wide, it starts at 133 and ends at 157.
  outLabel_->setFrame(
      {Lc - S(30) - outLabel_->frame().width(), C, outLabel_->frame().width(), outLabel_->frame().height()});
  place(*outPM25Text_, line("PM2.5", 12), {S(30), C + S(75)});
  place(*innerPM25Text_, line("PM2.5", 12), {Rc + S(20), C + S(75)});
  place(*innerCH2OText_, line("甲醛", 12), {Rc + S(110), C + S(75)});
  place(*innerHUMIText_, line("湿度", 12), {Rc + S(20), C + S(97)});
  auto co2 = line("CO", 12);
  co2.append(line("2", 7));
  place(*innerCO2Text_, co2, {Rc + S(110), C + S(97)});

  // Has to follow the captions, because the outdoor PM2.5 value is placed from its caption's right
  // edge.
  refreshSubviews();
}

void KZHomeWeatherCell::refreshSubviews() {
  const double W = ui::Screen::main().bounds().width();
  const double Lc = (W - 1) / 2;
  const double Rc = Lc + 1;
  const double C = S(54);

  place(*welcomeLabel_, line(welcome_.value_or("您好！"), 24), {S(15), S(10)});

  auto location = place(*locationLabel_, line(location_.value_or("未知位置"), 12), {S(30), C});
  // The arrow follows the end of the location text, so it is placed again whenever that text
  // changes. It is centred on the text's height.
  locationArrow_->setFrame({location.maxX() + S(3), location.y() + (location.height() - S(3)) / 2, S(6), S(3)});
  auto arrow = kzhome::image("home_location_choose");
  locationArrow_->setImage(arrow ? arrow->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate) : nullptr);
  locationArrow_->setTintColor(textColor_);

  // Draws the caption in the current colour and ignores the returned size, since the frame set in
  // setupSubviews still fits the unchanged text.
  kzhome::showText(*outLabel_, line("室外", 12));
  place(*outTempLabel_, temperature(fieldText(outModel_, &KZHomeOutWeatherModel::temp)), {S(30), C + S(18)});
  kzhome::showText(*outPM25Text_, line("PM2.5", 12));
  place(*outPM25Value_, line(fieldText(outModel_, &KZHomeOutWeatherModel::pm25), 12),
        {outPM25Text_->frame().maxX() + S(5), C + S(75)});
  const std::string air = outModel_ && outModel_->airText ? *outModel_->airText : kPlaceholder;
  place(*airTextLabel_, line(platform::format("空气 %@", air), 12), {S(30), C + S(97)});
  auto outText = place(*outTextLabel_, line(fieldText(outModel_, &KZHomeOutWeatherModel::text), 12), {0, C + S(97)});
  // Right-aligned like the outdoor caption: measured at x 0, then moved to end S(30) before the
  // centre line.
  outTextLabel_->setFrame({Lc - S(30) - outText.width(), outText.y(), outText.width(), outText.height()});
  // Shares the right edge of the text below it. Its top is 35 above the text and it is 28 high,
  // which leaves a gap of 7.
  outIcon_->setFrame({Lc - S(30) - S(28), outTextLabel_->frame().y() - S(35), S(28), S(28)});
  kzhome::setRemoteImage(outIcon_, outModel_ ? outModel_->icon : std::nullopt, emptyImage());

  // The badge shows a fixed word while the indoor record has any text at all.
  const bool badge = innerModel_ && innerModel_->text;
  if (badge) {
    auto size = kzhome::showText(*innerTextLabel_,
                                 kzhome::text("宜居", 9, ui::Color::hex("#1E2539"), ui::TextAlignment::Center));
    // The badge is 12 wider than its word and ends S(30) from the right edge. At scale 1 and width
    // 375, a word 18 wide gives a badge of 30 that starts at 315.
    innerTextLabel_->setFrame({W - S(30) - (size.width + S(12)), C, size.width + S(12), S(15)});
  } else {
    kzhome::showText(*innerTextLabel_, ui::AttributedString());
    // With no badge the frame keeps its height and gets width 0, so it still serves as the anchor
    // from which the indoor caption is placed below.
    innerTextLabel_->setFrame({W - S(30) - S(7), C, 0, S(15)});
  }
  auto badgeFrame = innerTextLabel_->frame();
  auto inner = place(*innerLabel_, line("室内", 12), {0, 0});
  // Sits 5 to the left of the badge frame and is centred on its height. Its size had to be
  // measured first, which is why it was placed at the origin.
  innerLabel_->setFrame({badgeFrame.x() - S(5) - inner.width(),
                         badgeFrame.y() + (badgeFrame.height() - inner.height()) / 2, inner.width(), inner.height()});
  bringSubviewToFront(innerLabel_);

  auto innerTemp = place(*innerTempLabel_, temperature(fieldText(innerModel_, &KZHomeInnerWeatherModel::temperature)),
                         {Rc + S(20), C + S(18)});
  // The indoor values start at fixed columns, 62 and 137 from Rc, and not at their captions' right
  // edges, so the two rows line up.
  place(*innerPM25Value_, line(fieldText(innerModel_, &KZHomeInnerWeatherModel::pm2dot5), 12), {Rc + S(62), C + S(75)});
  place(*innerCH2OValue_, line(fieldText(innerModel_, &KZHomeInnerWeatherModel::ch2o), 12), {Rc + S(137), C + S(75)});
  place(*innerHUMIValue_, line(fieldText(innerModel_, &KZHomeInnerWeatherModel::humidity), 12),
        {Rc + S(62), C + S(97)});
  place(*innerCO2Value_, line(fieldText(innerModel_, &KZHomeInnerWeatherModel::co2), 12), {Rc + S(137), C + S(97)});

  // Presence decides, not the value: a temperature of 0 hides the button too.
  buyBtn_->setHidden(innerModel_ && innerModel_->temperature && !innerModel_->temperature->is_null());
  // Centred on the height of the temperature text, so it must come after that label is placed.
  buyBtn_->setFrame({W - S(25) - S(50), innerTemp.y() + (innerTemp.height() - S(18)) / 2, S(50), S(18)});
  // The border needs an actual colour, so without one it keeps what it had; the title accepts an
  // unset colour.
  if (textColor_) buyBtn_->layer()->setBorderColor(*textColor_);
  buyBtn_->setTitleColor(textColor_);

  auto co2 = line("CO", 12);
  co2.append(line("2", 7));
  kzhome::showText(*innerCO2Text_, co2);
  kzhome::showText(*innerHUMIText_, line("湿度", 12));
  kzhome::showText(*innerCH2OText_, line("甲醛", 12));
  kzhome::showText(*innerPM25Text_, line("PM2.5", 12));
  // The background is applied on each refresh, so a changed style reaches it together with the
  // text colour.
  setupBgImage();
}

// The sender is ignored and the delegate gets the stored button, which it can use as the element
// that was tapped.
void KZHomeWeatherCell::buyBtnClick(ui::View&) {
  if (auto d = answering(KZHomeWeatherCellDelegate::Op::DidClickBuyBtn)) d->homeWeatherCellDidClickBuyBtn(buyBtn_);
}

// Gives null when the delegate is gone or declines the operation, and the tap then has no effect.
// Otherwise the returned pointer holds the delegate for the length of the call.
std::shared_ptr<KZHomeWeatherCellDelegate> KZHomeWeatherCell::answering(KZHomeWeatherCellDelegate::Op op) const {
  auto delegate = delegate_.lock();
  return delegate && delegate->answers(op) ? delegate : nullptr;
}
