/*
 * Builds devices from the cloud's JSON and keeps their state in two forms, as text and as a
 * decoded object. The decoded form may come with the record, be decoded later from the text, or be
 * replaced by a live state. Switch values are read from the decoded form alone, so until one of
 * these has filled it every switch reads 0.
 */
#include "KZHomeDeviceModel.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "KZHomeModelMapping.h"
#include "platform/Format.h"
#include "platform/JsonLimits.h"

std::shared_ptr<KZHomeDeviceModel> KZHomeDeviceModel::fromJSON(const nlohmann::json& json) {
  if (!json.is_object()) return nullptr;
  auto record = std::make_shared<KZHomeDeviceModel>();
  record->deviceId = kzhome::textField(json, "deviceId");
  record->deviceMac = kzhome::textField(json, "deviceMac");
  record->deviceName = kzhome::textField(json, "deviceName");
  record->deviceSn = kzhome::textField(json, "deviceSn");
  record->isAdmin = kzhome::textField(json, "isAdmin");
  record->productId = kzhome::textField(json, "productId");
  record->productImage = kzhome::textField(json, "productImage");
  record->status = kzhome::textField(json, "status");
  record->top = kzhome::textField(json, "top");
  record->snapshot = kzhome::textField(json, "snapshot");
  record->displayMessage = kzhome::textField(json, "displayMessage");
  record->deviceVersion = kzhome::textField(json, "deviceVersion");
  record->deviceType = kzhome::textField(json, "deviceType");
  record->isGw = kzhome::textField(json, "isGw");
  record->update = kzhome::textField(json, "update");
  record->sdkId = kzhome::textField(json, "sdkId");
  // Anything but an object is ignored, which leaves the field empty for decodeSnapshotIfNeeded to
  // fill from the text.
  if (auto state = json.find("snapShotDic"); state != json.end() && state->is_object()) record->snapShotDic = *state;
  record->controlParameter = kzhome::listField<KZHomeDeviceControlParamaterModel>(json, "controlParameter");
  return record;
}

std::optional<std::vector<std::shared_ptr<KZHomeDeviceModel>>> KZHomeDeviceModel::listFromJSON(
    const nlohmann::json& json) {
  return kzhome::listOf<KZHomeDeviceModel>(json);
}

namespace {

// Text read as an integer the way the phone's integerValue does: leading blanks, a sign, digits;
// whatever follows is ignored, and text without digits reads 0.
int64_t leadingInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // At most one sign is taken: "-3x" reads -3, but "+-3" finds no digit after the sign and reads
  // 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Tested before multiplying, because signed overflow is undefined. Up to this bound value * 10
    // + 9 still fits; above it a further digit gives the type's limit, even for the few numbers
    // that would just have fitted.
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10)
      return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

int64_t KZHomeDeviceModel::switchValue(const std::optional<std::string>& key) const {
  if (!key || !snapShotDic || !snapShotDic->is_object()) return 0;
  auto it = snapShotDic->find(*key);
  if (it == snapShotDic->end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    double number = it->get<double>();
    // Casting a double outside the integer's range is undefined, so NaN, infinities and sizes
    // close to 2^63 (about 9.22e18) read 0. Within the range the fraction is dropped: 1.9 reads 1,
    // which counts as on.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return 0;
    return static_cast<int64_t>(number);
  }
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_string()) return leadingInteger(it->get<std::string>());
  return 0;
}

void KZHomeDeviceModel::decodeSnapshotIfNeeded() {
  // A state already decoded, including a live one, is never overwritten here. A text that cannot
  // be decoded leaves the field empty, so a later call tries again.
  if (!snapShotDic) snapShotDic = decodeSnapshot(snapshot);
}

void KZHomeDeviceModel::applyLiveSnapshot(const nlohmann::json& state) {
  snapShotDic = state;
  // The text is written from the same state so that the two forms cannot disagree.
  snapshot = platform::jsonText(state);
}

std::optional<nlohmann::json> decodeSnapshot(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  auto state = platform::parseJsonBounded(*text);
  if (!state.is_object()) return std::nullopt;
  return state;
}
