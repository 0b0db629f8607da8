#include "KZExceptionManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KZLog.h"
#include "platform/AsciiText.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/RunLoop.h"
#include "ui/ProgressHUD.h"

namespace {

constexpr int64_t kUnknownCode = 999;
constexpr const char* kUnknownText = "未知错误";
constexpr int64_t kCancelledLoadCode = -999;  // the URL-loading system's code for a cancelled load

// A decimal integer text such as "102" or " -5 " without the white space around it; empty for
// anything else, whatever its length ("99999999999999999999" is decimal, only too large).
std::string_view decimalDigits(std::string_view text) {
  const std::string_view number = platform::trimmed(text);
  std::string_view digits = number;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  return number;
}

std::optional<int64_t> decimalText(const std::string& text) {
  const std::string_view digits = decimalDigits(text);
  if (digits.empty()) return std::nullopt;
  try {
    return std::stoll(std::string(digits));
  } catch (...) {
    return std::nullopt;  // out of range
  }
}

bool isDecimalDigits(const std::string& text) { return !decimalDigits(text).empty(); }

// The envelope's code. The cloud answers some calls with data alone, so a code that is absent,
// or of any kind but a number or decimal text, counts as 0 (success). Nothing for a number
// that no 64-bit integer holds: such a code is never a success.
std::optional<int64_t> replyCode(const nlohmann::json& reply) {
  auto it = reply.find("code");
  if (it == reply.end()) return 0;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    auto value = it->get<uint64_t>();
    if (value > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(value);
  }
  if (it->is_number_float()) {
    double value = it->get<double>();
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
    return int64_t(value);  // whole part, as the number's integer value
  }
  if (it->is_string()) {
    const auto& text = it->get_ref<const std::string&>();
    if (auto value = decimalText(text)) return value;
    return isDecimalDigits(text) ? std::nullopt : std::optional<int64_t>(0);  // too long for 64 bits: an error
  }
  return 0;
}

}  // namespace

KZExceptionManager& KZExceptionManager::sharedExceptionManager() {
  static KZExceptionManager* shared = new KZExceptionManager();  // kept for the process
  return *shared;
}

KZExceptionManager::KZExceptionManager() {
  observation_ = platform::NotificationCenter::defaultCenter().addObserver(
      kNotification_Exception, [this](const platform::Notification& n) { handleError(n); });
}

std::shared_ptr<KZExceptionManagerDelegate> KZExceptionManager::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void KZExceptionManager::setDelegate(const std::shared_ptr<KZExceptionManagerDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

std::pair<int64_t, std::string> KZExceptionManager::errorForReplyCode(int64_t code) {
  switch (code) {
    case 100: return {100, "需要登录"};
    case 101: return {100, "用户被锁定"};  // the cloud's "locked" shares the login code
    case 102: return {102, "需要绑定手机号"};
    case 110: return {110, "缺少必要参数"};
    case 190: return {190, "拒绝访问"};
    case 199: return {199, "签名错误"};
    case 200: return {200, "设备已经被绑定，请联系管理员解绑"};
    case 900: return {900, "不支持的请求"};
    case 910: return {910, "报文解析错误"};
    default: return {kUnknownCode, kUnknownText};
  }
}

std::optional<platform::Error> KZExceptionManager::handleErrorWithResultData(const nlohmann::json& reply) const {
  auto serverError = [](int64_t code, const std::string& message) {
    return platform::Error(ServerReturnErrorDomain, code, {{kErrorUserInfo_Message, message}});
  };
  if (!reply.is_object()) return serverError(kUnknownCode, kUnknownText);
  auto code = replyCode(reply);
  if (code && *code == 0) return std::nullopt;

  std::string msg;
  if (auto it = reply.find("msg"); it != reply.end() && it->is_string()) msg = it->get<std::string>();
  auto [errorCode, fallback] =
      code ? errorForReplyCode(*code) : std::pair<int64_t, std::string>{kUnknownCode, kUnknownText};
  return serverError(errorCode, msg.empty() ? fallback : msg);
}

void KZExceptionManager::handleError(const platform::Notification& notification) {
  const auto& info = notification.userInfo;
  if (!info.is_object() || !info.contains("data")) return;
  auto error = KZErrorFromJSON(info.at("data"));
  if (!error) return;

  KZLOG(1, "%@", " --------- 网络出现异常 --------");
  KZLOG(1, "%@", KZErrorToJSON(*error));
  if (auto host = delegate(); host && host->handleError(*error)) return;

  if (error->domain == ServerReturnErrorDomain) {
    std::string text;
    if (auto it = error->userInfo.find(kErrorUserInfo_Message); it != error->userInfo.end() && it->is_string())
      text = it->get<std::string>();
    showNotice(text);
  } else if (error->code != kCancelledLoadCode) {
    showNotice("网络状态不佳");
  }
}

void KZExceptionManager::showNotice(const std::string& text) {
  auto show = [text] {
    auto hud = ui::ProgressHUD::showHUDAddedTo(nullptr, true);
    hud->setMode(ui::ProgressHUD::Mode::Text);
    hud->setLabelText(text);
    hud->hideAnimated(true, 1);
  };
  // Views belong to the main thread; a failure announced elsewhere is shown from there.
  platform::runOnMainThread(show);
}
