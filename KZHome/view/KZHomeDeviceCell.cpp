/*
 * Builds the fixed parts of a row once, then redraws them from its record each time a record is
 * set. The record decides the colours, the cut name, how many switches show and where the bottom
 * line sits. Switches and captions are made on demand, kept for later records and hidden when not
 * needed. Taps and long presses change nothing here: they go through one check of the delegate and
 * leave the row as it was. A second, static row serves the table without devices.
 */
#include "KZHomeDeviceCell.h"

#include <algorithm>

#include "KZHomeViewSupport.h"
#include "KZSwitch.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/RichLabel.h"
#include "ui/Screen.h"
#include "ui/TextLayout.h"

using ui::S;

namespace {

// One row of limited width and free height, so the visible range of a laid-out text ends where
// that row is full. Cutting and drawing the name both use it and must keep to the same limits.
ui::TextContainer nameContainer(double width) {
  ui::TextContainer container(ui::Size{width, ui::TextContainer::kUnbounded});
  container.setMaximumNumberOfRows(1);
  return container;
}

// The cut is measured in the same font that is later drawn; a different size in either place would
// make the shortened name too long or too short.
ui::AttributedString nameText(const std::string& name) { return kzhome::text(name, 12, ui::Color::hex("#1E2539")); }

}  // namespace

std::shared_ptr<KZHomeDeviceCell> KZHomeDeviceCell::make(std::optional<std::string> reuseIdentifier) {
  return std::make_shared<KZHomeDeviceCell>(std::move(reuseIdentifier));
}

KZHomeDeviceCell::KZHomeDeviceCell(std::optional<std::string> reuseIdentifier)
    : ui::TableViewCell(Style::Default, std::move(reuseIdentifier)) {
  setupSubviews();
  setSelectionStyle(SelectionStyle::None);
  auto* cell = this;  // the recogniser belongs to this row
  addGestureRecognizer(ui::LongPressGestureRecognizer::make([cell](ui::GestureRecognizer&) {
    if (auto d = cell->answering(KZHomeDeviceCellDelegate::Op::DidLongPress)) d->deviceCellDidLongPressed(*cell);
  }));
}

void KZHomeDeviceCell::setupSubviews() {
  // Screen width is in real units, while S() scales design points, so parts at the right edge are
  // placed by subtracting scaled values from W. The row's own frame is not consulted.
  const double W = ui::Screen::main().bounds().width();
  statusView_ = ui::View::make({S(15), S(12), S(5), S(5)});
  statusView_->layer()->setCornerRadius(statusView_->frame().height() / 2);
  addSubview(statusView_);

  auto ring = ui::View::make({S(30), S(12), S(35), S(35)});
  ring->layer()->setCornerRadius(ring->frame().height() / 2);
  ring->layer()->setBorderColor(ui::Color::hex("#1E2539"));
  ring->layer()->setBorderWidth(1);
  addSubview(ring);

  iconImage_ = ui::ImageView::make({S(36.5), S(18.5), S(22), S(22)});
  addSubview(iconImage_);

  nameLabel_ = ui::RichLabel::make();
  nameLabel_->setTruncationType(ui::TextTruncationType::End);
  addSubview(nameLabel_);

  const auto icon = iconImage_->frame();
  // A 15-point square widened by 10 on each side gives a 35-point touch area. In design points its
  // top is 18.5 + (22 - 15) / 2 - 10 = 12, which centres it on the icon at 29.5.
  switchLineBtn_ = ui::Button::make(ui::Rect{W - S(36) - S(15) - S(10), icon.y() + (icon.height() - S(15)) / 2 - S(10),
                                             S(15) + S(20), S(15) + S(20)});
  switchLineBtn_->setImage(kzhome::image("home_cell_defualt"));
  switchLineBtn_->setAccessibilityIdentifier("home.device.expand");
  // A plain pointer, because no shared owner of the row exists yet while its constructor runs. The
  // button is a subview of this row.
  auto* cell = this;
  switchLineBtn_->addAction([cell](ui::Control&, ui::ControlEvent) { cell->switchLineBtnClick(); }, ui::TouchUpInside);
  addSubview(switchLineBtn_);

  sepLine_ = ui::View::make();
  sepLine_->setBackgroundColor(ui::Color::hex("e6e6e6"));
  addSubview(sepLine_);
}

std::string KZHomeDeviceCell::shortenedName(const std::string& name, double width) {
  auto text = nameText(name);
  auto layout = ui::TextLayout::layout(nameContainer(width), text);
  // With 20 characters of which 12 are visible, 9 are kept and the other 11 become "...", so the
  // result is 12 characters long again.
  const size_t shown = layout->visibleRange().length;
  if (shown >= text.length()) return name;
  // Positions count characters, so the cut never falls inside one; a row too narrow for even
  // three characters shows just "...".
  const size_t keep = shown > 3 ? shown - 3 : 0;
  text.replaceCharacters({keep, text.length() - keep}, "...");
  return text.string();
}

void KZHomeDeviceCell::setDeviceModel(std::shared_ptr<KZHomeDeviceModel> model) {
  model_ = std::move(model);
  // Decoding comes before the redraw, since refreshSubviews asks the record for its switch states.
  // A null record is accepted and skips this step.
  if (model_) model_->decodeSnapshotIfNeeded();
  refreshSubviews();
}

// The tag is the switch's index in switches_ and so its index in controlParameter; the delegate
// gets only this number to tell which control was tapped.
std::shared_ptr<KZSwitch> KZHomeDeviceCell::makeSwitch(int64_t tag) {
  auto control = KZSwitch::make();
  control->setTag(tag);
  control->setAccessibilityIdentifier("home.device.switch." + std::to_string(tag));
  auto* cell = this;
  control->addAction(
      [cell](ui::Control& sender, ui::ControlEvent) { cell->switchClick(static_cast<KZSwitch&>(sender)); },
      ui::ValueChanged);
  addSubview(control);
  return control;
}

void KZHomeDeviceCell::refreshSubviews() {
  const double W = ui::Screen::main().bounds().width();
  // Without a record the row draws a default one, so nothing below has to test for null. The local
  // object outlives the reference to it.
  const KZHomeDeviceModel empty;
  const KZHomeDeviceModel& device = model_ ? *model_ : empty;

  setBackgroundColor(device.isHighlighted ? ui::Color::black().withAlpha(0.2) : ui::Color::clear());
  statusView_->setBackgroundColor(ui::Color::hex(device.status == "1" ? "1094e8" : "#999999"));
  kzhome::setRemoteImage(iconImage_, device.productImage);

  // An empty name stays empty; only a missing one reads "未知设备".
  const std::string name = shortenedName(device.deviceName.value_or("未知设备"), S(kNameWidth));
  auto size = kzhome::showText(*nameLabel_, nameText(name), nameContainer(S(kNameWidth)));
  const auto icon = iconImage_->frame();
  // The frame takes the measured text size and is centred on the icon: a text 14 points high
  // starts at 18.5 + (22 - 14) / 2 = 22.5.
  nameLabel_->setFrame({S(85), icon.y() + (icon.height() - size.height) / 2, size.width, size.height});

  // A reused row may hold more switches than this record needs. All are hidden first, and the
  // branches below show just the ones in use.
  for (auto& s : switches_) s->setHidden(true);
  for (auto& l : switchLabels_) l->setHidden(true);

  const auto& parameters = device.controlParameter;
  const size_t n = parameters ? parameters->size() : 0;
  // An entry of the list can be null; it still takes a place in the row and counts in n, but has
  // no key.
  auto parameterKey = [&](size_t i) -> std::optional<std::string> {
    const auto& p = (*parameters)[i];
    return p ? p->key : std::nullopt;
  };
  if (n == 0) {
    switchLineBtn_->setHidden(true);
  } else if (n == 1) {
    switchLineBtn_->setHidden(true);
    if (switches_.empty()) switches_.push_back(makeSwitch(0));
    switches_[0]->setFrame({W - S(65), icon.y() + (icon.height() - S(20)) / 2, S(40), S(20)});
    switches_[0]->setHidden(false);
  } else {
    switchLineBtn_->setHidden(false);
    switchLineBtn_->setImage(kzhome::image(device.isDoubleLine ? "home_cell_shrink" : "home_cell_defualt"));
    while (switches_.size() < n) switches_.push_back(makeSwitch(int64_t(switches_.size())));
    // Captions are counted separately because a row that showed a single control has a switch but
    // no caption. Going from one control to three adds two switches and three captions.
    while (switchLabels_.size() < switches_.size()) {
      auto caption = ui::RichLabel::make();
      addSubview(caption);
      switchLabels_.push_back(caption);
    }
    const double x0 = nameLabel_->frame().x();
    // Spreads the switches from the name's left edge to 25 points before the right one. For a
    // width of 375 and three switches: (375 - 85 - 25 - 120) / 2 + 40 = 112.5, so the last starts
    // at 310 and ends at 350. The branch has n of at least 2, so the divisor is never zero.
    const double step = (W - x0 - S(25) - double(n) * S(40)) / double(n - 1) + S(40);
    for (size_t i = 0; i < n; ++i) {
      auto& control = switches_[i];
      control->setFrame({x0 + double(i) * step, icon.maxY() + S(15), S(40), S(20)});
      control->setOn(device.isOn(parameterKey(i)), false);
      const auto& p = (*parameters)[i];
      auto captionSize = kzhome::showText(*switchLabels_[i], nameText(p && p->name ? *p->name : ""));
      auto frame = control->frame();
      switchLabels_[i]->setFrame({frame.x() + (frame.width() - captionSize.width) / 2, frame.maxY() + S(8),
                                  captionSize.width, captionSize.height});
      // The grid is laid out even in a collapsed row and merely kept hidden there.
      control->setHidden(!device.isDoubleLine);
      switchLabels_[i]->setHidden(!device.isDoubleLine);
    }
  }
  // The single-switch branch sets only frame and visibility, so its state comes from this loop.
  for (size_t i = 0; i < n && i < switches_.size(); ++i) switches_[i]->setOn(device.isOn(parameterKey(i)), false);

  // The line lies inside the row's height, one unit above its lower end, and moves down when the
  // row is expanded.
  sepLine_->setFrame({0, S(device.isDoubleLine ? kDoubleLineHeight : kHeight) - 1, W, 1});
}

void KZHomeDeviceCell::switchClick(KZSwitch& sender) {
  if (auto d = answering(KZHomeDeviceCellDelegate::Op::DidClickSwitch))
    d->deviceCellDidClickSwitchWithTag(*this, sender.tag());
}

void KZHomeDeviceCell::switchLineBtnClick() {
  if (auto d = answering(KZHomeDeviceCellDelegate::Op::DidClickDoubleLine)) d->deviceCellDidClickDoubleLine(*this);
}

// Returns the delegate only if it is still alive and takes this kind of event. The returned shared
// pointer keeps it alive during the call.
std::shared_ptr<KZHomeDeviceCellDelegate> KZHomeDeviceCell::answering(KZHomeDeviceCellDelegate::Op op) const {
  auto delegate = delegate_.lock();
  return delegate && delegate->answers(op) ? delegate : nullptr;
}

std::shared_ptr<KZHomeNoDeviceCell> KZHomeNoDeviceCell::make(std::optional<std::string> reuseIdentifier) {
  return std::make_shared<KZHomeNoDeviceCell>(std::move(reuseIdentifier));
}

KZHomeNoDeviceCell::KZHomeNoDeviceCell(std::optional<std::string> reuseIdentifier)
    : ui::TableViewCell(Style::Default, std::move(reuseIdentifier)) {
  const double W = ui::Screen::main().bounds().width();
  auto picture = ui::ImageView::make({S(105), S(40), S(165), S(75)});
  picture->setImage(kzhome::image("home_no_device"));
  picture->setContentMode(ui::ContentMode::ScaleAspectFill);
  addSubview(picture);
  // Both colours form one text, so that it can be measured and centred as a single line.
  auto text = kzhome::text("空空如也，去", 12, ui::Color::hex("#999999"));
  text.append(kzhome::text("添加设备", 12, ui::Color::hex("1094e8")));
  auto label = ui::RichLabel::make();
  auto size = kzhome::showText(*label, text);
  label->setFrame({(W - size.width) / 2, S(125), size.width, size.height});
  addSubview(label);
  setSelectionStyle(SelectionStyle::None);
}
