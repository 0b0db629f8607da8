/*
 * Loads the home data, keeps it in fields and feeds the table from them. viewDidLoad builds the
 * table, reads the stored place and calls refreshData, which runs the index, the indoor weather
 * and the subscription as one promise chain. The handle methods only fill fields such as devices_
 * and outWeather_; row counts, cells and heights are worked out from those fields, so a change
 * shows after a reloadData. A live snapshot is the exception: it updates one model and the cell
 * showing it. Asynchronous callbacks reach the screen through a weak reference, and they use
 * tableView_ unchecked, so the table must exist before loading starts.
 */
#include "KZHomeVC.h"

#include <charconv>
#include <cmath>

#include "KZDeviceController.h"
#include "KZHomeDeviceControllerAccess.h"
#include "KZHomeDistrictPickerVC.h"
#include "KZHomeLocationUtil.h"
#include "KZHomeViewSupport.h"
#include "KZLog.h"
#include "KZRefreshHeader.h"
#include "KZRequest.h"
#include "platform/UserDefaults.h"
#include "ui/Application.h"
#include "ui/Color.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace {

// Hands the device controller's calls to the screen while it lives. The controller holds its
// observers strongly; holding the screen only weakly here lets a screen that is gone go.
class DeviceObserver : public KZDeviceControllerDelegate {
 public:
  explicit DeviceObserver(std::weak_ptr<KZHomeVC> home) : home_(std::move(home)) {}
  void deviceControllerStatusChanged(int64_t status, int64_t event) override {
    // lock() gives a strong reference for the length of the call, so the screen cannot be
    // destroyed in the middle of it.
    if (auto home = home_.lock()) home->deviceControllerStatusChanged(status, event);
  }
  void deviceControllerReceiveMsg(const nlohmann::json& message, int64_t topic) override {
    if (auto home = home_.lock()) home->deviceControllerReceiveMsg(message, topic);
  }

 private:
  std::weak_ptr<KZHomeVC> home_;
};

// A promise rejected without an error of its own still needs one.
platform::Error noResultError() { return platform::Error{"KZHomeError", -1, {{"msg", "no result"}}}; }

// The plain decimal text of a stored number, as the cloud expects it ("39.9", "116").
std::string numberText(const nlohmann::json& number) {
  // Text is returned as it is, because dump() would put quotes around it.
  if (number.is_string()) return number.get<std::string>();
  if (number.is_number_integer()) return number.dump();
  if (number.is_number()) {
    double value = number.get<double>();
    // A whole double loses its fraction: 116.0 gives "116", where dump() would give "116.0". Below
    // 1e15 the value fits int64_t and a double holds whole numbers exactly. 39.9 fails the floor
    // test and goes to dump(), which gives "39.9".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
      return std::to_string(static_cast<int64_t>(value));
    return number.dump();
  }
  return number.dump();
}

// A stored coordinate: a number, or text that reads as one; anything else is no coordinate.
std::optional<nlohmann::json> storedNumber(const nlohmann::json& place, const char* key) {
  auto it = place.find(key);
  if (it == place.end()) return std::nullopt;
  if (it->is_number()) return *it;
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "39.9" passes, while "39.9N" stops before its end and ""
    // is an error. from_chars also reads "inf" and "nan", which the isfinite test turns away.
    if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(value)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> storedText(const nlohmann::json& place, const char* key) {
  auto it = place.find(key);
  if (it == place.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A single-precision coordinate of a district, kept as the shortest decimal that names it.
nlohmann::json singlePrecision(double value) {
  // Widening a float straight to double shows its rounding: 39.9 would become 39.900001525878906.
  // to_chars writes the shortest text that names the float, "39.9", and reading that back as a
  // double gives 39.9, which numberText later sends as "39.9".
  float f = static_cast<float>(value);
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, f);
  double shortest = value;
  // to_chars writes no terminating zero, so its end pointer marks where the text stops.
  std::from_chars(text, end, shortest);
  return shortest;
}

}  // namespace

KZHomeVC::KZHomeVC() = default;

// The controller holds observer_ strongly, so it has to be taken out here or it would stay
// registered after the screen. The tests cover a screen whose viewDidLoad never ran, where these
// members are still null. self() and weakSelf() cannot be used here, as no shared owner is left.
KZHomeVC::~KZHomeVC() {
  notificationTokens_.clear();
  if (controller_ && observer_) controller_->unregistDelegate(observer_);
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
}

// Needs a screen owned by a shared_ptr, since shared_from_this throws std::bad_weak_ptr otherwise;
// it is therefore of no use in the constructor.
std::shared_ptr<KZHomeVC> KZHomeVC::self() { return std::static_pointer_cast<KZHomeVC>(shared_from_this()); }

std::weak_ptr<KZHomeVC> KZHomeVC::weakSelf() { return self(); }

// Once viewDidLoad has stored the address, the same controller is returned from then on, and the
// destructor unregisters from the one it registered with.
KZDeviceController& KZHomeVC::deviceController() {
  if (controller_) return *controller_;
  return kzhome::deviceController();
}

// ---------------------------------------------------------------- life cycle

void KZHomeVC::viewDidLoad() {
  // The order below matters. The subviews come first because the loading callbacks use tableView_
  // and refreshHeader_ without a null test, and the stored place is read before refreshData
  // because the index request is built from it.
  ui::ViewController::viewDidLoad();
  setupSubviews();
  controller_ = &deviceController();
  observer_ = std::make_shared<DeviceObserver>(weakSelf());
  controller_->registDelegate(observer_);
  readStoredPlace();
  // A stored place with coordinates but no district code still asks for a new location. Until that
  // answer comes, requests use the stored coordinates.
  if (!adcode_) getLocation();
  observeNotifications();
  refreshData();
}

void KZHomeVC::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // The system bar is hidden only while this screen shows; viewWillDisappear brings it back for
  // the next screen on the same navigation controller.
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, true);
}

void KZHomeVC::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
  ui::Application::shared().setStatusBarStyle(ui::Application::StatusBarStyle::LightContent);
}

void KZHomeVC::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  if (navFuncView_) navFuncView_->updateDeviceControllerStatus();
  // Runs the scroll handling once by hand, as appearing does not itself mean that the table has
  // scrolled.
  scrollViewDidScroll(*tableView_);
  tableView_->reloadData();
  checkRefreshStyle();
  setupNavBar();
}

void KZHomeVC::viewDidLayoutSubviews() {
  ui::ViewController::viewDidLayoutSubviews();
  double statusBar = ui::Application::shared().statusBarHeight();
  double width = ui::Screen::main().bounds().size.width;
  // The table fills what is left under the status bar and the top bar. With a view 812 high and a
  // status bar of 44, it starts at 88 and is 724 high. setupSubviews uses the same sum for the
  // first frame, so change both together.
  tableView_->setFrame({0, statusBar + kTopBarHeight, width, view()->bounds().size.height - kTopBarHeight - statusBar});
}

void KZHomeVC::setupSubviews() {
  auto root = view();
  root->setBackgroundColor(ui::Color::hex("747578"));
  double statusBar = ui::Application::shared().statusBarHeight();
  double width = ui::Screen::main().bounds().size.width;
  tableView_ = ui::TableView::make(
      {0, statusBar + kTopBarHeight, width, root->bounds().size.height - kTopBarHeight - statusBar});
  tableView_->setBackgroundColor(ui::Color::hex("FFFFFF"));
  auto background = ui::View::make();
  background->setBackgroundColor(ui::Color::hex("FFFFFF"));
  tableView_->setBackgroundView(background);
  tableView_->setDelegate(self());
  tableView_->setDataSource(self());
  // Without clipping, content that reaches past the table's frame is still drawn.
  tableView_->setClipsToBounds(false);
  tableView_->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
  // Each identifier must stay paired with its cell class: cellForRowAt casts the dequeued weather
  // and device cells back to these classes and uses the result without a null test.
  tableView_->registerCell(kCellHomeDevice, [](ui::TableViewCell::Style, const std::string& identifier) {
    return std::static_pointer_cast<ui::TableViewCell>(KZHomeDeviceCell::make(identifier));
  });
  tableView_->registerCell(kCellHomeWeather, [](ui::TableViewCell::Style, const std::string& identifier) {
    return std::static_pointer_cast<ui::TableViewCell>(KZHomeWeatherCell::make(identifier));
  });
  tableView_->registerCell(kCellNoDevice, [](ui::TableViewCell::Style, const std::string& identifier) {
    return std::static_pointer_cast<ui::TableViewCell>(KZHomeNoDeviceCell::make(identifier));
  });

  // The screen owns the header and the header keeps this block, so a strong capture would make a
  // cycle that keeps both alive.
  refreshHeader_ = KZRefreshHeader::make([weak = weakSelf()] {
    if (auto home = weak.lock()) home->refreshData();
  });
  tableView_->addSubview(refreshHeader_);
  checkRefreshStyle();
  refreshHeader_->setAutomaticallyChangeAlpha(true);
  refreshHeader_->setIgnoredScrollViewContentInsetTop(kTopBarHeight);
  root->addSubview(tableView_);
}

void KZHomeVC::readStoredPlace() {
  auto place = platform::UserDefaults::standard().object(kUserDefaults_Location);
  // With nothing usable stored, the four fields stay as they are. Otherwise each one is
  // overwritten, and a missing or unreadable entry empties its field.
  if (!place || !place->is_object()) return;
  cityName_ = storedText(*place, "city");
  longitude_ = storedNumber(*place, "longitude");
  latitude_ = storedNumber(*place, "latitude");
  adcode_ = storedText(*place, "adcode");
}

void KZHomeVC::observeNotifications() {
  // Old tokens are let go first, so the vector holds one set however often this is called.
  notificationTokens_.clear();
  auto& center = platform::NotificationCenter::defaultCenter();
  // One handler serves the five names below, since each of them is answered by a full refresh.
  // Logout has its own handler, which clears the screen without a request.
  auto reload = [weak = weakSelf()](const platform::Notification&) {
    if (auto home = weak.lock()) home->refreshData();
  };
  for (const char* name : {kNotification_DeviceNameChanged, kNotification_DeviceBinded, kNotification_DeviceUnbinded,
                           kNotification_deletSceneSuccess, kNotification_UserLoginSuccess})
    notificationTokens_.emplace_back(center.addObserver(name, reload));
  notificationTokens_.emplace_back(
      center.addObserver(kNotification_UserLogout, [weak = weakSelf()](const platform::Notification&) {
        if (auto home = weak.lock()) home->logout();
      }));
}

// An empty devices_ brings the placeholder row back at the reload. The place fields are kept, so a
// later index request still carries them.
void KZHomeVC::logout() {
  homes_.reset();
  innerWeather_.reset();
  outWeather_.reset();
  devices_.reset();
  scenes_.reset();
  tableView_->reloadData();
}

// ---------------------------------------------------------------- loading

void KZHomeVC::refreshData() {
  // The steps depend on each other: a failed index skips the indoor weather, and a failure of
  // either skips the subscription. The fail step then logs the error, and the last step runs in
  // both cases.
  auto weak = weakSelf();
  loadIndex()
      .pipe([weak](const nlohmann::json& index) {
        auto home = weak.lock();
        // Rejecting ends the chain early when the screen is gone, so no indoor request is sent for
        // it.
        if (!home) return platform::Promise::rejected(noResultError());
        home->handleIndexDataWithDict(index);
        return home->loadWeatherInner();
      })
      .then([weak](const nlohmann::json& inner) {
        if (auto home = weak.lock()) {
          home->handleInnerWeatherWithDict(inner);
          home->subscribeAll();
        }
      })
      .fail([](const platform::Error& error) { KZLOG(1, "%@", error.description()); })
      .always([weak] {
        // Runs after a failure too, so the refresh header does not keep spinning, and whatever the
        // cache callbacks put into the fields by then is shown by this reload.
        if (auto home = weak.lock()) {
          home->refreshHeader_->endRefreshing();
          home->tableView_->reloadData();
        }
      });
}

// The cache answer and the cloud's answer may come in either order. A cache answer that comes
// after the cloud's would put older data over newer, so it is dropped then.
platform::Promise KZHomeVC::loadIndex() {
  platform::Deferred deferred;
  auto weak = weakSelf();
  // Both callbacks run after this method may have returned, so the flag lives on the heap and each
  // lambda shares ownership of it.
  auto finished = std::make_shared<bool>(false);
  KZRequest::requestGetCacheFirst(
      "index", indexParams(), {},
      [weak, finished](const nlohmann::json& cached) {
        // Nothing in the cache (offline, or never loaded) leaves what the screen shows.
        if (cached.is_null() || *finished) return;
        // Fills the fields only; the table is not reloaded here.
        if (auto home = weak.lock()) home->handleIndexDataWithDict(cached);
      },
      [deferred, finished](const nlohmann::json& result, const std::optional<platform::Error>& error) mutable {
        *finished = true;
        // Only an error rejects. A null result without an error still resolves, and
        // handleIndexDataWithDict treats it as a reply with no content.
        if (error)
          deferred.reject(*error);
        else
          deferred.resolve(result);
      });
  return deferred.promise();
}

platform::Promise KZHomeVC::loadWeatherInner() {
  platform::Deferred deferred;
  auto weak = weakSelf();
  auto finished = std::make_shared<bool>(false);
  KZRequest::requestGetCacheFirst(
      "weather/today/home", nullptr, {},
      [weak, finished](const nlohmann::json& cached) {
        if (cached.is_null() || *finished) return;
        if (auto home = weak.lock()) home->handleInnerWeatherWithDict(cached);
      },
      [deferred, finished](const nlohmann::json& result, const std::optional<platform::Error>& error) mutable {
        *finished = true;
        // Stricter than loadIndex: a null result counts as a failure even without an error, and
        // noResultError() then stands in for the missing one.
        if (result.is_null() || error)
          deferred.reject(error.value_or(noResultError()));
        else
          deferred.resolve(result);
      });
  return deferred.promise();
}

platform::Promise KZHomeVC::loadOutWeather() {
  platform::Deferred deferred;
  // Unlike the two loads above, this one has no cache step. The last callback carries no error of
  // its own, so it rejects with noResultError().
  KZRequest::request(
      "weather/today/outdoors", placeParams("adcode"), {},
      [deferred](const nlohmann::json& result, const std::optional<platform::Error>& error) mutable {
        if (error)
          deferred.reject(*error);
        else
          deferred.resolve(result);
      },
      [deferred]() mutable { deferred.reject(noResultError()); });
  return deferred.promise();
}

nlohmann::json KZHomeVC::placeParams(const char* codeKey) const {
  // There are three cases. With a district code all three keys are sent, and an unknown coordinate
  // becomes "". Without a code both coordinates are needed, so 39.9 and 116 give {"lat": "39.9",
  // "lot": "116"}. Otherwise the result is null. codeKey is a parameter because the index and the
  // outdoor request name the code differently.
  if (adcode_)
    return {{"lat", latitude_ ? numberText(*latitude_) : ""},
            {"lot", longitude_ ? numberText(*longitude_) : ""},
            {codeKey, *adcode_}};
  if (latitude_ && longitude_) return {{"lat", numberText(*latitude_)}, {"lot", numberText(*longitude_)}};
  return nullptr;
}

// The cloud's index takes the district code under the key "adcoe".
nlohmann::json KZHomeVC::indexParams() const { return placeParams("adcoe"); }

void KZHomeVC::handleIndexDataWithDict(const nlohmann::json& reply) {
  // value() throws on anything but an object, so the type is tested before each use. A reply
  // without "data", or with a "data" that is no object, is read as {}, and the three models are
  // then built from null.
  nlohmann::json data = reply.is_object() ? reply.value("data", nlohmann::json()) : nlohmann::json();
  if (!data.is_object()) data = nlohmann::json::object();
  // All three fields are replaced at each reply and nothing is merged, so live snapshots applied
  // to the former device models go with those models.
  devices_ = KZHomeDeviceModel::listFromJSON(data.value("devices", nlohmann::json()));
  scenes_ = KZHomeSceneModel::listFromJSON(data.value("scenes", nlohmann::json()));
  outWeather_ = KZHomeOutWeatherModel::fromJSON(data.value("weather", nlohmann::json()));
}

void KZHomeVC::handleInnerWeatherWithDict(const nlohmann::json& reply) {
  // A reply that is no object clears the indoor readings instead of keeping the former ones.
  innerWeather_ =
      reply.is_object() ? KZHomeInnerWeatherModel::fromJSON(reply.value("data", nlohmann::json())) : nullptr;
}

void KZHomeVC::subscribeAll() {
  // Nothing waits for the outcome, so both callbacks are empty.
  KZRequest::request(
      "device/subscribe/all", nullptr, {}, [](const nlohmann::json&, const std::optional<platform::Error>&) {}, [] {});
}

// ---------------------------------------------------------------- place

void KZHomeVC::getLocation() {
  KZHomeLocationUtil::getLocationWithCallback([weak = weakSelf()](std::optional<double> latitude,
                                                                  std::optional<double> longitude,
                                                                  std::optional<std::string> name) {
    auto home = weak.lock();
    // A fix that lacks any part is dropped whole and the former place stays. A complete one
    // carries no district code, so placeChanged clears adcode_ and later requests go by
    // coordinates alone.
    if (!home || !latitude || !longitude || !name) return;
    home->placeChanged(*latitude, *longitude, std::move(name), std::nullopt);
  });
}

void KZHomeVC::homeWeatherCellDidClickLocation(const std::shared_ptr<ui::View>&) {
  KZHomeDistrictPickerManager::showDistrictPickerOnVC(
      self(), [weak = weakSelf()](std::optional<double> latitude, std::optional<double> longitude,
                                  std::optional<std::string> adcode, std::optional<std::string> name) {
        auto home = weak.lock();
        if (!home || !latitude || !longitude || !adcode || !name) return;
        // The picker's coordinates go through singlePrecision before they are stored, so the
        // defaults and the requests get 39.9 and not the widened float.
        home->placeChanged(singlePrecision(*latitude), singlePrecision(*longitude), std::move(name), std::move(adcode));
      });
}

// A new place: stored (replacing the old one whole), then the outdoor weather for it. The index
// picks the place up at its next load.
void KZHomeVC::placeChanged(std::optional<nlohmann::json> latitude, std::optional<nlohmann::json> longitude,
                            std::optional<std::string> name, std::optional<std::string> adcode) {
  // Latitude, longitude and name must be set, as they are dereferenced untested; both callers
  // check this. The values are copied into place before the moves below empty the parameters.
  nlohmann::json place = {{"city", *name}, {"longitude", *longitude}, {"latitude", *latitude}};
  // The key is left out when there is no code, which readStoredPlace reads back as an empty
  // adcode_.
  if (adcode) place["adcode"] = *adcode;
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(kUserDefaults_Location, place);
  defaults.synchronize();
  latitude_ = std::move(latitude);
  longitude_ = std::move(longitude);
  cityName_ = std::move(name);
  adcode_ = std::move(adcode);
  // Must come after the fields are set, because placeParams builds the request from them. The
  // reply holds the weather directly under "data", while the index nests it one level deeper under
  // "weather".
  loadOutWeather().then([weak = weakSelf()](const nlohmann::json& result) {
    auto home = weak.lock();
    if (!home) return;
    home->outWeather_ =
        result.is_object() ? KZHomeOutWeatherModel::fromJSON(result.value("data", nlohmann::json())) : nullptr;
    home->tableView_->reloadData();
  });
}

// ---------------------------------------------------------------- table

int64_t KZHomeVC::numberOfSections(ui::TableView&) { return 2; }

int64_t KZHomeVC::numberOfRowsInSection(ui::TableView&, int64_t section) {
  if (section == 0) return 1;
  // The device section never has zero rows: three devices give 3, and an unset or empty list gives
  // 1 for the placeholder. cellForRowAt and heightForRowAt make the same distinction and must stay
  // in step with it.
  if (section == 1) return devices_ && !devices_->empty() ? static_cast<int64_t>(devices_->size()) : 1;
  return 0;
}

std::shared_ptr<ui::TableViewCell> KZHomeVC::cellForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) {
  if (indexPath.section == 0) {
    auto cell =
        std::dynamic_pointer_cast<KZHomeWeatherCell>(tableView.dequeueReusableCell(kCellHomeWeather, indexPath));
    cell->setBackgroundColor(ui::Color::hex("000000"));
    // Outdoor weather is passed only when both coordinates are known; otherwise the cell gets
    // null, even if the index reply brought some.
    cell->setWelcome(std::string(kWelcomeText), innerWeather_, latitude_ && longitude_ ? outWeather_ : nullptr,
                     cityName_);
    cell->setDelegate(std::static_pointer_cast<KZHomeWeatherCellDelegate>(self()));
    return cell;
  }
  // A negative row turns into a huge size_t, so the single test against size() covers both ends.
  const auto row = static_cast<size_t>(indexPath.row());
  if (indexPath.section == 1 && devices_ && row < devices_->size()) {
    auto cell = std::dynamic_pointer_cast<KZHomeDeviceCell>(tableView.dequeueReusableCell(kCellHomeDevice, indexPath));
    cell->setDeviceModel((*devices_)[row]);
    cell->setDelegate(std::static_pointer_cast<KZHomeDeviceCellDelegate>(self()));
    return cell;
  }
  // Reached by row 0 of an empty list, and by any row past the end of devices_.
  return tableView.dequeueReusableCell(kCellNoDevice, indexPath);
}

std::shared_ptr<ui::View> KZHomeVC::viewForHeaderInSection(ui::TableView&, int64_t section) {
  if (section != 1) return nullptr;
  // The header is built once and used again at later reloads. Its scenes are set at every call,
  // which is how a new scenes_ reaches it.
  if (!sceneHeader_) {
    sceneHeader_ = KZHomeSceneHeader::make({0, 0, ui::Screen::main().bounds().size.width, ui::S(kSceneHeaderHeight)});
    sceneHeader_->setDelegate(std::static_pointer_cast<KZHomeSceneHeaderDelegate>(self()));
  }
  sceneHeader_->setScenes(scenes_, {"全部", "客厅", "卧室", "浴室", "阳台", "书房"});
  return sceneHeader_;
}

std::optional<double> KZHomeVC::heightForRowAt(ui::TableView&, ui::IndexPath indexPath) {
  if (indexPath.section == 0) return ui::S(kWeatherRowHeight);
  if (indexPath.section != 1) return 0.0;
  // Tested before the row is used as an index, since the placeholder row has no model behind it.
  if (!devices_ || devices_->empty()) return ui::S(kNoDeviceRowHeight);
  const auto row = static_cast<size_t>(indexPath.row());
  if (row >= devices_->size()) return 0.0;
  // Row heights are design points scaled by ui::S, whereas kTopBarHeight is used unscaled. The
  // model decides between 112 and 60, so a change of isDoubleLine needs the height to be asked for
  // again.
  return ui::S((*devices_)[row]->isDoubleLine ? kDoubleLineRowHeight : kDeviceRowHeight);
}

std::optional<double> KZHomeVC::heightForHeaderInSection(ui::TableView&, int64_t section) {
  return section == 1 ? ui::S(kSceneHeaderHeight) : 0.0;
}

// ---------------------------------------------------------------- device controller

void KZHomeVC::deviceControllerStatusChanged(int64_t, int64_t) {
  // The status and event are not passed on; the bar is only told to update. It may still be null,
  // as the observer is registered before the screen first appears.
  if (navFuncView_) navFuncView_->updateDeviceControllerStatus();
}

void KZHomeVC::deviceControllerReceiveMsg(const nlohmann::json& message, int64_t topic) {
  // Messages of another topic, of an unexpected shape or from a device not in the list are dropped
  // without changing anything.
  if (topic != 3 || !message.is_object() || !devices_) return;
  auto sender = message.find("senderId");
  auto state = message.find("snapshot");
  if (sender == message.end() || !sender->is_string() || state == message.end() || !state->is_object()) return;
  auto index = indexOfDevice(sender->get<std::string>());
  if (!index) return;
  // The list holds shared pointers, so the snapshot changes the model in place. A row off screen
  // shows the new state when cellForRowAt next hands the model to a cell; a visible one is set at
  // once, without reloading the table.
  auto& device = (*devices_)[*index];
  device->applyLiveSnapshot(*state);
  if (auto cell = visibleCellOfDevice(*index)) cell->setDeviceModel(device);
}

std::optional<size_t> KZHomeVC::indexOfDevice(const std::optional<std::string>& deviceId) const {
  // A missing id finds nothing. If an id occurs twice, the first entry is taken.
  if (!deviceId || !devices_) return std::nullopt;
  for (size_t i = 0; i < devices_->size(); ++i)
    if ((*devices_)[i]->deviceId == deviceId) return i;
  return std::nullopt;
}

std::shared_ptr<KZHomeDeviceCell> KZHomeVC::visibleCellOfDevice(size_t index) {
  // Section 1 holds the devices in list order, so the index is the row. The cast gives null for a
  // cell of another class, such as the placeholder, and callers must test for it.
  return std::dynamic_pointer_cast<KZHomeDeviceCell>(
      tableView_->cellForRow(ui::IndexPath{1, static_cast<int64_t>(index)}));
}

std::optional<size_t> KZHomeVC::deviceIndexOfCell(KZHomeDeviceCell& cell) {
  // The row is checked against the present list because a refresh replaces devices_ before the
  // table is reloaded. If five rows are on screen and the new list has three, the cell in row 4
  // gives no index instead of one past the end.
  auto indexPath = tableView_->indexPathForCell(cell);
  if (!indexPath || indexPath->section != 1 || !devices_ || indexPath->row() < 0 ||
      static_cast<size_t>(indexPath->row()) >= devices_->size())
    return std::nullopt;
  return static_cast<size_t>(indexPath->row());
}
