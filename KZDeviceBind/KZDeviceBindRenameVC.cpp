/*
 * Lets the user name a device and sends the name to the cloud. The field starts with the name
 * passed in, loadDetail may replace it with the one the cloud holds, and the first edit by the
 * user sets userTyped_, which stops that replacement. completeBtnClick passes the text through
 * validName, sends the trimmed result and, on success, posts the change and returns to the root
 * screen. The helpers at the top work on code points, so the length limit counts characters of any
 * script alike.
 */
#include "KZDeviceBindRenameVC.h"

#include "KZDeviceBindUI.h"
#include "KZLog.h"
#include "KZRequest.h"
#include "model/KZDeviceBindDeviceModel.h"
#include "platform/NotificationCenter.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/ResourceBundle.h"
#include "ui/Screen.h"

using kzbind::D;

namespace {

constexpr const char* kNotice_InvalidName = "名称不能为空,且最长36个字符";
constexpr const char* kNotice_InvalidDeviceId = "无效的设备ID";

// Covers the ASCII blanks and the Unicode ones, among them the no-break space 0xA0 and the
// full-width space 0x3000. It serves only to trim the ends; spaces inside a name stay.
bool isSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Tabs and line breaks at the ends are trimmed before this test is used, so only those inside a
// name make it invalid.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Decodes UTF-8 into code points with their byte offsets; false for invalid text.
bool decode(const std::string& text, std::vector<std::pair<char32_t, size_t>>& out) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the length: 110 means 2 bytes, 1110 means 3, 11110 means
    // 4. Anything else, such as a stray continuation byte, gives 0 and fails.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Also keeps the inner loop from reading past the end when the last character is cut off.
    if (length == 0 || i + length > text.size()) return false;
    // The mask drops the length bits and each continuation byte adds six more. For C3 A9 the
    // length is 2, C3 & 1F is 3, and 3 << 6 | 29 gives E9, the letter é.
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    out.emplace_back(cp, i);
    i += length;
  }
  return true;
}

}  // namespace

KZDeviceBindRenameVC::KZDeviceBindRenameVC(std::optional<std::string> deviceId, std::optional<std::string> deviceImage,
                                           std::optional<std::string> deviceName)
    : deviceId_(std::move(deviceId)), deviceImage_(std::move(deviceImage)), deviceName_(std::move(deviceName)) {}

KZDeviceBindRenameVC::~KZDeviceBindRenameVC() { KZLOG(3, "%s", __func__); }

// Returns the text without blanks at its ends, or nothing if it is missing, badly encoded, blank,
// too long or holds a control character. For two spaces, "灯 1" and a space, first is 2 and last is
// 5; their byte offsets are 2 and 7, so bytes 2 to 6 are returned.
std::optional<std::string> KZDeviceBindRenameVC::validName(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::pair<char32_t, size_t>> points;
  if (!decode(*text, points)) return std::nullopt;
  size_t first = 0, last = points.size();
  while (first < last && isSpace(points[first].first)) ++first;
  while (last > first && isSpace(points[last - 1].first)) --last;
  // The limit applies after trimming and counts code points, so a Chinese character of three bytes
  // counts once.
  if (first == last || last - first > kMaxNameLength) return std::nullopt;
  for (size_t i = first; i < last; ++i)
    if (isControl(points[i].first)) return std::nullopt;
  const size_t begin = points[first].second;
  // With nothing trimmed at the end there is no point after the last one, so the end of the text
  // is used.
  const size_t end = last < points.size() ? points[last].second : text->size();
  return text->substr(begin, end - begin);
}

void KZDeviceBindRenameVC::viewDidLoad() {
  // The views come first because the reply to loadDetail writes into the name field.
  setupSubviews();
  loadDetail();
}

void KZDeviceBindRenameVC::setupSubviews() {
  const double W = ui::Screen::main().bounds().size.width;
  auto root = view();
  root->setBackgroundColor(ui::Color::hex("F8F8F8"));
  navigationItem().setHidesBackButton(true);

  scrollView_ = ui::ScrollView::make(root->bounds());
  scrollView_->bounces = true;
  root->addSubview(scrollView_);

  // Added before the other content so that it lies behind it; its frame waits until the height of
  // the form is known.
  auto panel = ui::View::make();
  panel->setBackgroundColor(ui::Color::hex("FFFFFF"));
  scrollView_->addSubview(panel);

  // Margins of 0.2 W on both sides centre the picture: a width of 375 gives x 75, width 225 and
  // height 112.5.
  imageHeader_ = ui::ImageView::make({0.2 * W, D(40) + 64, 0.6 * W, 0.3 * W});
  imageHeader_->setContentMode(ui::ContentMode::ScaleAspectFit);
  kzbind::setRemoteImage(imageHeader_, deviceImage_, kzbind::onePointImage(ui::Color::lightGray()));
  scrollView_->addSubview(imageHeader_);

  const double fieldTop = imageHeader_->frame().maxY() + 0.2 * W;
  scrollView_->addSubview(kzbind::separatorLine({0, fieldTop - 1, W, 1}));

  nameInputField_ = ui::TextField::make({D(12), fieldTop, W - D(24), D(48)});
  nameInputField_->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
  nameInputField_->setText(deviceName_);
  nameInputField_->setFont(kzbind::regularFont(12));
  nameInputField_->setPlaceholder(std::string("新的设备名称"));
  scrollView_->addSubview(nameInputField_);
  scrollView_->addSubview(kzbind::separatorLine({0, nameInputField_->frame().maxY() - 1, W, 1}));

  groupSelect_ = ui::View::make({0, nameInputField_->frame().maxY(), W, D(48)});
  auto groupLabel = kzbind::sizedLabel("选择设备分组", kzbind::regularFont(12), ui::Color::hex("CECECE"),
                                       kzbind::lineModifiedContainer(kzbind::regularFont(12)));
  const ui::Size labelSize = groupLabel->frame().size;
  groupLabel->setFrame({D(12), (D(48) - labelSize.height) / 2, labelSize.width, labelSize.height});
  groupSelect_->addSubview(groupLabel);
  // The arrow is the host application's own picture.
  auto arrow = ui::ImageView::make(ui::Image::named("down_arrow_icon_g", ui::ResourceBundle::main()));
  arrow->setFrame({W - D(27), D(16), D(15), D(15)});
  arrow->setContentMode(ui::ContentMode::ScaleAspectFit);
  groupSelect_->addSubview(arrow);
  scrollView_->addSubview(groupSelect_);

  const double bottom = groupSelect_->frame().maxY();
  scrollView_->addSubview(kzbind::separatorLine({0, bottom - 1, W, 1}));
  panel->setFrame({0, 0, W, bottom});
  // A content width of 0 leaves nothing to scroll sideways; only the height counts.
  scrollView_->setContentSize({0, bottom});

  const double height = root->bounds().size.height;
  // Belongs to the root view, not to the scroll view, so it stays at the bottom while the form
  // scrolls.
  completeBtn_ = ui::Button::make({0, height - D(64), W, D(64)});
  completeBtn_->setTitle(std::string("完   成"));
  completeBtn_->titleLabel()->setFont(kzbind::regularFont(18));
  completeBtn_->setTitleColor(ui::Color::hex("#00c27f"));
  completeBtn_->setBackgroundColor(ui::Color::hex("FFFFFF"));
  completeBtn_->addTarget(std::static_pointer_cast<KZDeviceBindRenameVC>(shared_from_this()),
                          &KZDeviceBindRenameVC::completeBtnClick, ui::ControlEvent::TouchUpInside);
  root->addSubview(completeBtn_);
  root->addSubview(kzbind::separatorLine({0, completeBtn_->frame().minY() - 1, W, 1}));
}

void KZDeviceBindRenameVC::viewDidLayoutSubviews() {
  // The button is made after the scroll view, so this one test covers both.
  if (!completeBtn_) return;
  const double W = ui::Screen::main().bounds().size.width;
  completeBtn_->setFrame({0, view()->bounds().size.height - D(64), W, D(64)});
  scrollView_->setFrame(view()->bounds());
}

void KZDeviceBindRenameVC::viewDidAppear(bool) {
  nameInputField_->becomeFirstResponder();
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);
}

// Asks for the device's current name to fill the field. The screen is held weakly, so a reply that
// comes after it has gone is dropped.
void KZDeviceBindRenameVC::loadDetail() {
  if (!deviceId_) return;
  std::weak_ptr<ViewController> weak = weak_from_this();
  KZRequest::request(
      "device/detail", {{"deviceId", *deviceId_}}, {"deviceId"},
      [weak](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        auto self = std::static_pointer_cast<KZDeviceBindRenameVC>(weak.lock());
        if (!self || error || !result.is_object()) return;
        // A reply that comes after the user began typing must not take the typed name away.
        if (self->userTyped_) return;
        const auto data = result.value("data", nlohmann::json());
        const auto device = KZDeviceBindDeviceModel::fromJSON(data.is_object() ? data.value("device", nlohmann::json())
                                                                               : nlohmann::json());
        // A reply without a device or without a name empties the field, replacing the name passed
        // in.
        self->nameInputField_->setText(device && device->deviceName ? *device->deviceName : std::string());
      },
      nullptr);
}

// The return key only closes the keyboard; sending the name is left to the button.
bool KZDeviceBindRenameVC::textFieldShouldReturn(ui::TextField& field) {
  field.resignFirstResponder();
  return false;
}

// Lets each edit through and only records that one happened; the name is not checked until the
// button is tapped.
bool KZDeviceBindRenameVC::textFieldShouldChangeCharacters(ui::TextField&, ui::TextFieldRange, const std::string&) {
  userTyped_ = true;
  return true;
}

// Checks the name first and then the id, with a notice for the first that fails, so no request
// goes out unless both are usable.
void KZDeviceBindRenameVC::completeBtnClick(ui::Button&) {
  const auto name = validName(nameInputField_->text());
  if (!name) {
    kzbind::showNotice(kzbind::noticeView(*this), kNotice_InvalidName);
    return;
  }
  if (!deviceId_ || deviceId_->empty()) {
    kzbind::showNotice(kzbind::noticeView(*this), kNotice_InvalidDeviceId);
    return;
  }
  // The id and the trimmed name are copied into the callback, which needs them even if the screen
  // has gone by then.
  const std::string deviceId = *deviceId_;
  std::weak_ptr<ViewController> weak = weak_from_this();
  KZRequest::request(
      "device/rename", {{"deviceId", deviceId}, {"deviceName", *name}}, {"deviceId", "deviceName"},
      [weak, deviceId, name = *name](const nlohmann::json&, const std::optional<platform::Error>& error) {
        if (error) return;  // the request layer tells the user; the screen stays for another try
        // Posted before the screen is looked up, so observers hear of the new name even when the
        // user has already left; only the return to the root screen depends on the screen still
        // being there.
        platform::NotificationCenter::defaultCenter().post(kNotification_DeviceNameChanged, nullptr,
                                                           {{"deviceId", deviceId}, {"deviceName", name}});
        if (auto self = weak.lock())
          if (auto navigation = self->navigationController()) navigation->popToRootViewController(true);
      },
      nullptr);
}
