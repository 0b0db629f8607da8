/*
 * Shows one product with its picture and help text and leads the user into adding it. path() picks
 * the route: a ZigBee search run on this screen, or a Wi-Fi card whose bottom button checks the
 * input and pushes a further screen. Once the views are built, the cloud is asked for the
 * product's help, and the reply fills the fields that the checks and the next screen read. A
 * shared timer and the application's return to the foreground keep the network name current. A
 * changed name or a help reply reloads the table, which builds header and footer anew from the
 * screen's fields.
 */
#include "KZDeviceBindAddGWDeviceVC.h"

#include <algorithm>
#include <cctype>

#include "KZDeviceBindAddWifiDeviceVC.h"
#include "KZDeviceBindBarInset.h"
#include "KZDeviceBindConnectKZWifiVC.h"
#include "KZDeviceBindUI.h"
#include "KZDeviceBindWifiCheck.h"
#include "KZDeviceBindWifiPasswords.h"
#include "KZDeviceBindZigbeeSearch.h"
#include "KZDeviceController.h"
#include "KZLog.h"
#include "KZRequest.h"
#include "platform/AsciiText.h"
#include "platform/JsonMapping.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/ResourceBundle.h"
#include "ui/Screen.h"

namespace {

// One network-name timer for all add-device screens: a screen that appears while another's
// timer runs (it was covered, not left) does not start a second one.
std::shared_ptr<platform::Timer>& timerSlot() {
  // An empty slot means that no timer runs: viewWillAppear fills it and viewWillDisappear empties
  // it.
  static std::shared_ptr<platform::Timer> slot;
  return slot;
}

// Must match the card in viewForHeaderInSection, which starts 20 down and is 250 high: 20 + 250 =
// 270.
constexpr double kHeaderHeight = 270;       // points
// Must match makeWifiCard, whose bottom button starts at 250 and is 50 high: 250 + 50 = 300.
constexpr double kFooterHeight = 300;       // points
constexpr double kWifiWatchInterval = 2.0;  // seconds

// An absent text and a text of no characters count as the same here.
bool empty(const std::optional<std::string>& text) { return !text || text->empty(); }

// The bundle is looked up on the first call and kept for the later ones.
std::shared_ptr<ui::Image> eyeImage(bool passwordShown) {
  static const ui::ResourceBundle bundle =
      ui::ResourceBundle::ofLibrary("KZDeviceBind", reinterpret_cast<const void*>(&kzbind::D));
  return ui::Image::named(passwordShown ? "password_visible" : "password_unvisible", bundle);
}

}  // namespace

KZDeviceBindAddGWDeviceVC::KZDeviceBindAddGWDeviceVC(std::shared_ptr<KZDeviceBindProductSubModel> product,
                                                     std::shared_ptr<KZDeviceBindGatewayModel> gateway)
    : productSublistMode_(std::move(product)), gatewayModel_(std::move(gateway)) {}

KZDeviceBindAddGWDeviceVC::~KZDeviceBindAddGWDeviceVC() {
  // The table is absent when the view was never loaded. Otherwise it is detached, so that a table
  // still held elsewhere does not go on naming a destroyed screen.
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
}

KZDeviceBindAddGWDeviceVC::Path KZDeviceBindAddGWDeviceVC::path() const {
  // The order decides: a product that answers yes to both questions is treated as a sub-device. A
  // missing product falls through to the Wi-Fi device path.
  if (productSublistMode_ && productSublistMode_->isZigbeeSubDevice()) return Path::ZigbeeSubDevice;
  if (productSublistMode_ && productSublistMode_->isGateway()) return Path::Gateway;
  return Path::WifiDevice;
}

void KZDeviceBindAddGWDeviceVC::viewDidLoad() {
  passwordVisible_ = false;
  view()->setBackgroundColor(ui::Color::hex("F8F8F8"));
  // Must come before the lines below, since it creates the start button, and before fetchHelp,
  // whose reply reloads the table.
  buildTableAndStartButton();
  // The button is created hidden, and the ZigBee path alone shows it; the other two paths go on
  // through the button in the footer.
  if (path() == Path::ZigbeeSubDevice) startFindGWBtn_->setHidden(false);
  wifiName_ = kzbind::currentWifiName();
  title = productSublistMode_ && productSublistMode_->isGateway() ? "添加网关" : "添加设备";
  fetchHelp();
}

void KZDeviceBindAddGWDeviceVC::buildTableAndStartButton() {
  // shared_from_this() needs the screen to be owned by a shared_ptr already, so this cannot move
  // into the constructor.
  auto self = std::static_pointer_cast<KZDeviceBindAddGWDeviceVC>(shared_from_this());
  const auto grey = ui::Color::hex("F8F8F8");
  tableView_ = ui::TableView::make(view()->bounds(), ui::TableView::Style::Plain);
  tableView_->setDelegate(self);
  tableView_->setDataSource(self);
  tableView_->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
  tableView_->setBackgroundColor(grey);
  auto background = ui::View::make();
  background->setBackgroundColor(grey);
  tableView_->setBackgroundView(background);
  tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  tableView_->bounces = true;
  tableView_->registerCell<KZDeviceBindFindDeviceCell>(KZDeviceBindFindDeviceCell::kReuseIdentifier);
  auto insets = tableView_->contentInset();
  insets.bottom = kzbind::D(48);
  tableView_->setContentInset(insets);
  view()->addSubview(tableView_);

  const ui::Rect bounds = view()->bounds();
  // A first position only; viewDidLayoutSubviews sets the final one once the view has its real
  // size.
  startFindGWBtn_ = ui::Button::make(ui::Rect{0, bounds.size.height - kzbind::D(64), bounds.size.width, kzbind::D(64)});
  startFindGWBtn_->setTitle("设备已进入配网状态");
  startFindGWBtn_->setTitleColor(ui::Color::hex("#00c27f"));
  startFindGWBtn_->setBackgroundColor(ui::Color::hex("FFFFFF"));
  auto line = ui::View::make(ui::Rect{0, 0, bounds.size.width, 1});
  line->setBackgroundColor(ui::Color::hex("E8E8E8"));
  startFindGWBtn_->addSubview(line);
  startFindGWBtn_->setHidden(true);
  // The screen owns the button and the button owns its action, so a strong capture here would keep
  // the screen alive for good.
  std::weak_ptr<KZDeviceBindAddGWDeviceVC> weak = self;
  startFindGWBtn_->addAction(
      [weak](ui::Control&, ui::ControlEvent) {
        if (auto screen = weak.lock()) screen->startSearch();
      },
      ui::TouchUpInside);
  // Added after the table so that the button lies above it and receives the touches.
  view()->addSubview(startFindGWBtn_);
}

void KZDeviceBindAddGWDeviceVC::viewDidLayoutSubviews() {
  const ui::Rect frame = view()->frame();
  const double height = kzbind::D(64);
  // Tall screens keep the button above the home indicator.
  const double lift = ui::Application::shared().statusBarFrame().size.height == 44 ? 34 : 0;
  // If D(64) gives 64, a view 812 high with a 44 point status bar puts the button's top at 812 -
  // 64 - 34 = 714; with a bar of another height it is 812 - 64 = 748. The null tests cover a
  // layout pass that comes before viewDidLoad has built the views.
  if (startFindGWBtn_)
    startFindGWBtn_->setFrame(ui::Rect{0, frame.size.height - height - lift, frame.size.width, height});
  if (!tableView_) return;
  tableView_->setFrame(ui::Rect{0, 0, ui::Screen::main().bounds().size.width, frame.size.height});
  KZDeviceBindInsetBelowBar(*this, *tableView_);
}

void KZDeviceBindAddGWDeviceVC::fetchHelp() {
  // Without a product id there is nothing to ask for. The screen still works, but picture, intro,
  // productId_ and xConfigKey_ stay unset.
  if (!productSublistMode_ || !productSublistMode_->productId) {
    KZLOG_WARN("product without productId");
    return;
  }
  // The strong capture keeps the screen alive until the request lets go of its block, so the reply
  // can use the fields and the table without testing for a destroyed screen.
  auto self = std::static_pointer_cast<KZDeviceBindAddGWDeviceVC>(shared_from_this());
  // productId is named twice: once as the parameter and once in the list of keys that take part in
  // the signature.
  KZRequest::request(
      "product/help", {{"productId", *productSublistMode_->productId}}, {"productId"},
      [self](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        // A failure is silent at this point. The ids stay unset, and the user learns of it from
        // the checks made when going on.
        if (error) return;
        // A reply without "data" yields a JSON null, which is not an object, so help becomes null
        // and the fields keep their values.
        const auto data = result.value("data", nlohmann::json());
        auto help = data.is_object() && data.contains("help") ? KZDeviceBindProductDetailModel::fromJSON(data["help"])
                                                              : nullptr;
        if (!help) return;
        self->productDetialModel_ = help;
        // The id used from here on is the one in the help reply, not the one in the product handed
        // to the constructor; before the reply it is absent.
        self->productId_ = help->productId;
        self->xConfigKey_ = help->xConfigKey;
        self->intro_ = help->intro;
        self->tableView_->reloadData();
      },
      [] {});
}

void KZDeviceBindAddGWDeviceVC::viewWillAppear(bool) {
  auto self = std::static_pointer_cast<KZDeviceBindAddGWDeviceVC>(shared_from_this());
  std::weak_ptr<KZDeviceBindAddGWDeviceVC> weak = self;
  auto& center = platform::NotificationCenter::defaultCenter();
  // Drops a token left from an earlier appearance, so that one screen never has two observers
  // registered.
  if (becomeActiveToken_) center.removeObserver(becomeActiveToken_);
  // The weak capture lets the screen be destroyed while the notification center still holds this
  // block.
  becomeActiveToken_ =
      center.addObserver(ui::kApplicationDidBecomeActiveNotification, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) screen->updateWifiName();
      });
  auto& slot = timerSlot();
  if (!slot) {
    // The timer holds the screen until it will disappear.
    slot = platform::Timer::make(
        kWifiWatchInterval, true, [self](platform::Timer&) { self->updateWifiName(); }, platform::kCommonRunLoopModes);
    slot->schedule(platform::RunLoop::current());
  }
}

void KZDeviceBindAddGWDeviceVC::viewWillDisappear(bool) {
  // Ends this screen's own search timer first, then the controller's device finding below.
  endSearch();
  // Whatever finding runs (a search of this screen or of a screen it pushed) ends when this
  // screen is covered or left.
  KZDeviceController::sharedController().endFindDevice();
  // A token of 0 stands for no observer, so a second disappearance without an appearance between
  // removes nothing.
  if (becomeActiveToken_) {
    platform::NotificationCenter::defaultCenter().removeObserver(becomeActiveToken_);
    becomeActiveToken_ = 0;
  }
  auto& slot = timerSlot();
  if (slot) {
    // Clearing the slot alone might not stop the timer, since the run loop it was scheduled on can
    // hold it too; it has to be invalidated first.
    slot->invalidate();
    slot.reset();
  }
}

void KZDeviceBindAddGWDeviceVC::updateWifiName() {
  const auto current = kzbind::currentWifiName();
  // Runs on each timer tick, so an unchanged name must return early: a reload would replace the
  // password field while the user is typing in it. An absent name equals an empty one, so going
  // from none to "" reloads nothing, while "Home" to "Office" does.
  if (wifiName_.value_or("") == current.value_or("")) return;
  wifiName_ = current;
  tableView_->reloadData();
}

// --- Table

int64_t KZDeviceBindAddGWDeviceVC::numberOfRowsInSection(ui::TableView&, int64_t) { return searchRowCount(); }

std::shared_ptr<ui::TableViewCell> KZDeviceBindAddGWDeviceVC::cellForRowAt(ui::TableView& table,
                                                                           ui::IndexPath indexPath) {
  return searchCell(table, indexPath);
}

std::optional<double> KZDeviceBindAddGWDeviceVC::heightForRowAt(ui::TableView&, ui::IndexPath) { return kzbind::D(60); }

std::optional<double> KZDeviceBindAddGWDeviceVC::heightForHeaderInSection(ui::TableView&, int64_t) {
  return kHeaderHeight;
}

std::optional<double> KZDeviceBindAddGWDeviceVC::heightForFooterInSection(ui::TableView&, int64_t) {
  // The sub-device path has no Wi-Fi card, so its footer takes no room; viewForFooterInSection
  // returns no view for it either.
  return path() == Path::ZigbeeSubDevice ? 0 : kFooterHeight;
}

std::shared_ptr<ui::View> KZDeviceBindAddGWDeviceVC::viewForHeaderInSection(ui::TableView&, int64_t) {
  const double W = ui::Screen::main().bounds().size.width;
  // The table stretches its header views across its width: the card sits in a clear holder.
  auto holder = ui::View::make(ui::Rect{0, 0, W, kHeaderHeight});
  auto card = ui::View::make(ui::Rect{10, 20, W - 20, 250});
  card->setBackgroundColor(ui::Color::white());
  card->layer()->setCornerRadius(10);
  holder->addSubview(card);

  auto name = ui::Label::make(ui::Rect{0, 20, W, 50});
  // The name comes from the product given to the constructor and shows at once; picture and intro
  // wait for the help reply and its reload.
  name->setText(productSublistMode_ ? productSublistMode_->productName : std::nullopt);
  name->setTextAlignment(ui::TextAlignment::Center);
  card->addSubview(name);

  auto picture = ui::ImageView::make(ui::Rect{120, 70, W - 240, 150});
  picture->layer()->setCornerRadius(10);
  picture->layer()->setMasksToBounds(true);
  // Until the help reply has come there is no image address, and the plain grey image is handed
  // over as the placeholder.
  kzbind::setRemoteImage(picture, productDetialModel_ ? productDetialModel_->image : std::nullopt,
                         kzbind::onePointImage(ui::Color::hex("F8F8F8")));
  card->addSubview(picture);

  auto intro = ui::Label::make(ui::Rect{20, 220, W - 40, 50});
  intro->setText(intro_);
  intro->setTextAlignment(ui::TextAlignment::Center);
  intro->setNumberOfLines(0);
  intro->setTextColor(ui::Color::lightGray());
  intro->setFont(ui::Font::systemFont(13));
  card->addSubview(intro);
  return holder;
}

std::shared_ptr<ui::View> KZDeviceBindAddGWDeviceVC::viewForFooterInSection(ui::TableView&, int64_t) {
  // The card also gives way while the search holds its ring, whatever the path.
  if (path() == Path::ZigbeeSubDevice || searchHoldsRing()) return nullptr;
  return makeWifiCard();
}

std::shared_ptr<ui::View> KZDeviceBindAddGWDeviceVC::makeWifiCard() {
  // The card is made anew whenever the table asks for its footer, so nothing may be kept in the
  // views alone: network name, typed password and visibility live in the screen and are put back
  // here.
  auto self = std::static_pointer_cast<KZDeviceBindAddGWDeviceVC>(shared_from_this());
  std::weak_ptr<KZDeviceBindAddGWDeviceVC> weak = self;
  const double W = ui::Screen::main().bounds().size.width;
  auto footer = ui::View::make(ui::Rect{0, 0, W, kFooterHeight});

  auto card = ui::View::make(ui::Rect{10, 10, W - 20, 100});
  card->setBackgroundColor(ui::Color::white());
  card->layer()->setCornerRadius(10);
  // path() has already shown that the product is present. Case is ignored, so "wifi" and "WiFi"
  // both keep the card, while "Wi-Fi" or an absent network hides it. A hidden card is still fully
  // built, so the password field exists in either case.
  if (path() == Path::Gateway && platform::asciiUppercase(productSublistMode_->network.value_or("")) != "WIFI")
    card->setHidden(true);
  footer->addSubview(card);

  auto network = ui::Button::make(ui::Rect{15, 0, W - 30, 49});
  network->setTitle(wifiName_ ? *wifiName_ : std::string("请检查Wi-Fi设置"));
  network->titleLabel()->setFont(ui::Font::systemFont(15));
  network->setTitleColor(ui::Color::gray());
  network->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
  network->addAction([](ui::Control&, ui::ControlEvent) { kzbind::openWifiSettings(); }, ui::TouchUpInside);
  card->addSubview(network);

  const ui::Font hintFont = kzbind::regularFont(12);
  auto hint = kzbind::sizedLabel("点击切换当前网络", hintFont, ui::Color::hex("CECECE"),
                                 kzbind::lineModifiedContainer(hintFont));
  const ui::Size hintSize = hint->frame().size;
  // Right-aligned with a gap of D(12) and centred in the 49 point row: a hint 17 high starts at
  // (49 - 17) / 2 = 16.
  hint->setFrame(ui::Rect{network->frame().size.width - hintSize.width - kzbind::D(12), (49 - hintSize.height) / 2,
                          hintSize.width, hintSize.height});
  // Lets a touch on the hint reach the button beneath it.
  hint->setUserInteractionEnabled(false);
  network->addSubview(hint);

  auto separator = ui::View::make(ui::Rect{0, 49, W - 20, 1});
  separator->setBackgroundColor(ui::Color::hex("#f8f8f8"));
  card->addSubview(separator);

  auto field = ui::TextField::make(ui::Rect{15, 50, W - 30, 49});
  field->setDelegate(self);
  ui::AttributedString placeholder("输入Wi-Fi密码");
  placeholder.setFont(ui::Font::boldSystemFont(15));
  field->setAttributedPlaceholder(placeholder);
  // Taken from the screen's flag, so a password made visible stays visible when a reload replaces
  // the field.
  field->setSecureTextEntry(!passwordVisible_);
  // The remembered password of the network shown, unless the user has typed one.
  if (typedPassword_)
    field->setText(typedPassword_);
  else if (!empty(wifiName_))
    field->setText(KZDeviceBindWifiPasswords::password(*wifiName_).value_or(""));
  // A cleared field is stored as an empty text rather than as absent. That still counts as typed,
  // so the next rebuild does not bring the remembered password back.
  field->addAction(
      [weak](ui::Control& sender, ui::ControlEvent) {
        if (auto screen = weak.lock()) screen->typedPassword_ = static_cast<ui::TextField&>(sender).text().value_or("");
      },
      ui::EditingChanged);
  card->addSubview(field);
  // Held weakly, since the card owns the field. After a rebuild this must name the new field,
  // because the steps behind the bottom button read the password from it.
  passWordFidld_ = field;

  const double cardWidth = card->frame().size.width;
  // The card is W - 20 wide, so the eye starts at W - 70, while the field reaches to W - 15. They
  // overlap, and the eye must be added after the field to receive its touches.
  auto eye = ui::Button::make(ui::Rect{cardWidth - 50, 50, 50, 50});
  auto eyeView = ui::ImageView::make(ui::Rect{15, 15, 20, 20});
  eyeView->setContentMode(ui::ContentMode::ScaleAspectFit);
  eyeView->setUserInteractionEnabled(false);
  eyeView->setImage(eyeImage(passwordVisible_));
  eye->addSubview(eyeView);
  eye->addAction(
      [weak](ui::Control&, ui::ControlEvent) {
        if (auto screen = weak.lock()) screen->togglePasswordVisible();
      },
      ui::TouchUpInside);
  card->addSubview(eye);
  passwordVisibleBtn_ = eye;
  passwordVisibleBtnImageView_ = eyeView;

  // Belongs to the footer and not to the card, so it stays in reach when the card is hidden for a
  // gateway without Wi-Fi.
  auto next = ui::Button::make(ui::Rect{0, 250, W, 50});
  next->setTitle("下一步");
  next->setTitleColor(ui::Color::hex("#00c27f"));
  next->setBackgroundColor(ui::Color::white());
  next->addAction(
      [weak](ui::Control&, ui::ControlEvent) {
        if (auto screen = weak.lock()) screen->nextStep();
      },
      ui::TouchUpInside);
  footer->addSubview(next);
  return footer;
}

void KZDeviceBindAddGWDeviceVC::togglePasswordVisible() {
  // The flag flips even when the views are gone; the next card built reads it.
  passwordVisible_ = !passwordVisible_;
  if (auto field = passWordFidld_.lock()) field->setSecureTextEntry(!passwordVisible_);
  if (auto eye = passwordVisibleBtnImageView_.lock()) eye->setImage(eyeImage(passwordVisible_));
}

bool KZDeviceBindAddGWDeviceVC::textFieldShouldReturn(ui::TextField& field) {
  field.resignFirstResponder();
  return false;
}

// --- "下一步"

void KZDeviceBindAddGWDeviceVC::nextStep() {
  // The sub-device path does nothing here, as its screen has no footer and starts the search from
  // the button at the bottom instead.
  if (path() == Path::Gateway)
    nextGateway();
  else if (path() == Path::WifiDevice)
    nextWifiDevice();
}

void KZDeviceBindAddGWDeviceVC::nextWifiDevice() {
  KZLOG_INFO("next");
  auto field = passWordFidld_.lock();
  const std::optional<std::string> password = field ? field->text() : std::nullopt;
  const auto netconfigCode = productDetialModel_ ? productDetialModel_->netconfigCode : std::nullopt;
  // rfind with position 0 matches at the start only: "softap2" passes, "my-softap" does not. An
  // absent code means no access point.
  const bool softAp = netconfigCode && netconfigCode->rfind("softap", 0) == 0;
  if (auto problem = KZDeviceBindCheckWifiInput({wifiName_, password, xConfigKey_, productId_, softAp})) {
    notice(*problem);
    return;
  }
  // Dereferencing wifiName_ relies on the check above having refused an absent name, so this line
  // must stay below it. The stored password is what makeWifiCard fills in for this network later.
  KZDeviceBindWifiPasswords::remember(*wifiName_, password.value_or(""));
  pushNextScreen(softAp);
}

void KZDeviceBindAddGWDeviceVC::nextGateway() {
  auto field = passWordFidld_.lock();
  const std::optional<std::string> password = field ? field->text() : std::nullopt;
  const auto netconfigCode = productDetialModel_ ? productDetialModel_->netconfigCode : std::nullopt;
  // The code is lower-cased before its start is compared, so "SoftAP_2" counts as well.
  const bool softAp = netconfigCode && platform::asciiLowercase(*netconfigCode).rfind("softap", 0) == 0;
  // The same test that shows the card in makeWifiCard: name and password are checked in full only
  // where the user could enter them. The two must change together.
  if (platform::asciiUppercase(productSublistMode_->network.value_or("")) == "WIFI") {
    if (auto problem = KZDeviceBindCheckWifiInput({wifiName_, password, xConfigKey_, productId_, softAp})) {
      notice(*problem);
      return;
    }
  }
  // Whatever the network kind, the next screens address the device by its product id, and the
  // access point is told the network to join: neither may be missing.
  if (empty(productId_) || (softAp && empty(wifiName_))) {
    notice(kNotice_InvalidCategory);
    return;
  }
  pushNextScreen(softAp);
}

void KZDeviceBindAddGWDeviceVC::notice(const std::string& text) {
  kzbind::showNotice(kzbind::noticeView(*this), text, 1, true);
}

// --- The ZigBee search

void KZDeviceBindAddGWDeviceVC::startSearch() {
  // Made on the first tap and kept; later taps start the timer of the same search again.
  if (!search_) {
    std::weak_ptr<KZDeviceBindAddGWDeviceVC> weak =
        std::static_pointer_cast<KZDeviceBindAddGWDeviceVC>(shared_from_this());
    // The picture is passed as a function because the help reply may come after the search was
    // made; asking at the time of use gets the current one. Its capture is weak since the screen
    // owns the search.
    search_ = KZDeviceBindZigbeeSearch::make(
        weak, productSublistMode_, gatewayModel_, [weak]() -> std::optional<std::string> {
          auto screen = weak.lock();
          return screen && screen->productDetialModel_ ? screen->productDetialModel_->image : std::nullopt;
        });
  }
  search_->startTimer();
}

void KZDeviceBindAddGWDeviceVC::endSearch() {
  // Does nothing when no search was started. The search object itself stays, so the table goes on
  // asking it for rows.
  if (search_) search_->endTimer();
}

// No search means no rows, so the table has no cause to ask searchCell for a cell, where it would
// get null.
int64_t KZDeviceBindAddGWDeviceVC::searchRowCount() const { return search_ ? search_->rowCount() : 0; }

std::shared_ptr<ui::TableViewCell> KZDeviceBindAddGWDeviceVC::searchCell(ui::TableView& table,
                                                                         ui::IndexPath indexPath) {
  return search_ ? search_->cellForRow(table, indexPath.item) : nullptr;
}

bool KZDeviceBindAddGWDeviceVC::searchHoldsRing() const { return search_ && search_->holdsRing(); }

// --- The next screens

void KZDeviceBindAddGWDeviceVC::pushNextScreen(bool softAp) {
  auto navigation = navigationController();
  // Outside a navigation controller nothing is pushed, and the button has no visible effect.
  if (!navigation) return;
  // Read again from the field. Both callers arrive here in the same call that checked it, so the
  // value is still the one they saw.
  auto field = passWordFidld_.lock();
  const std::optional<std::string> password = field ? field->text() : std::nullopt;
  // A sub-device of a gateway hands on neither the picture nor the name.
  const auto image = gatewayModel_ || !productDetialModel_ ? std::nullopt : productDetialModel_->image;
  const auto name = gatewayModel_ || !productSublistMode_ ? std::nullopt : productSublistMode_->productName;
  std::shared_ptr<ui::ViewController> next;
  // Both screens take the same values in the same order; softAp decides the class and the last
  // flag.
  if (softAp)
    next =
        std::make_shared<KZDeviceBindConnectKZWifiVC>(wifiName_, password, xConfigKey_, productId_, image, name, true);
  else
    next =
        std::make_shared<KZDeviceBindAddWifiDeviceVC>(wifiName_, password, xConfigKey_, productId_, image, name, false);
  navigation->pushViewController(next, true);
}
