/*
 * Answers the app's calls about binding, naming and viewing devices, reading and writing the
 * shared CloudRecords. Installing creates two extra tables, then registers each handler under its
 * path, wrapped so that it receives the records along with the request. A handler checks its
 * parameters first, then looks up the device and who owns it, and only then writes. The device
 * record's ownerUid decides ownership; the bindings and bind_errors tables only gather rows here.
 * Handlers that compare or store the user need request.user to be set.
 */
#include "BindingFunctions.h"

#include <chrono>

#include "CloudEmulator.h"

namespace kzcloud {

namespace {

// The cloud keeps names of at most 36 characters, as the rename screen allows.
constexpr size_t kMaxNameCodePoints = 36;
// Counted in bytes, unlike the name limit above; a report field of exactly 64 bytes is still
// accepted.
constexpr size_t kMaxReportField = 64;

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// IF NOT EXISTS lets this run again on a records file that already has the tables, keeping their
// rows.
void createTables(CloudRecords& records) {
  records.query(
      "CREATE TABLE IF NOT EXISTS bindings (device_id TEXT NOT NULL, uid TEXT NOT NULL, discover_way TEXT,"
      " discover_time TEXT, bound_at INTEGER NOT NULL)",
      {});
  records.query(
      "CREATE TABLE IF NOT EXISTS bind_errors (uid TEXT NOT NULL, product_id TEXT, error_code TEXT, mac TEXT,"
      " discover_way TEXT, device_id TEXT, discover_time TEXT, reported_at INTEGER NOT NULL)",
      {});
}

// Code points of UTF-8 text, or nothing when the text is no valid UTF-8.
std::optional<size_t> codePoints(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length: 0xE8 >> 4 is 14, so three bytes. A stray
    // continuation byte such as 0x80 matches no pattern and gives 0.
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // is never read past it.
    if (length == 0 || i + length > text.size()) return std::nullopt;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return std::nullopt;
    i += length;
    ++count;
  }
  return count;
}

// The "phone" in the answer comes from the user's name column; a uid with no row gives "".
std::string ownerPhone(CloudRecords& records, const std::string& uid) {
  auto rows = records.query("SELECT name FROM users WHERE uid = ?1", {uid});
  return rows.empty() ? "" : rows[0][0];
}

// A device the user may bind: a Wi-Fi device that reported itself on a network, or a ZigBee
// sub-device that one of the user's gateways reported.
bool bindable(CloudRecords& records, const DeviceRecord& device, const std::string& uid) {
  // A gateway id makes this a sub-device, judged by its gateway's owner alone, so the gateway has
  // to be bound to the user first. Without a text gateway id, one row in discoveries is enough.
  if (device.extra.contains(kGatewayIdField) && device.extra[kGatewayIdField].is_string()) {
    auto gateway = records.device(device.extra[kGatewayIdField].get<std::string>());
    return gateway && gateway->ownerUid == uid;
  }
  return !records.query("SELECT 1 FROM discoveries WHERE device_id = ?1", {device.deviceId}).empty();
}

// Works for a device of any owner or none: isBind tells whether it has an owner, isAdmin whether
// that owner is the caller.
nlohmann::json bindInfo(CloudRecords& records, const CloudRequest& request) {
  const std::string deviceId = request.param("deviceId");
  if (deviceId.empty()) return failure(110, "缺少必要参数");
  auto device = records.device(deviceId);
  if (!device) return failure(3001, "设备不存在");
  const bool bound = !device->ownerUid.empty();
  return ok({{"deviceId", deviceId},
             {"isBind", bound ? 1 : 0},
             {"isAdmin", bound && device->ownerUid == request.user->uid ? 1 : 0},
             {"phone", bound ? ownerPhone(records, device->ownerUid) : ""},
             {"status", device->extra.contains("status") ? device->extra["status"] : nlohmann::json(1)},
             {"deviceName", device->name}});
}

nlohmann::json getName(CloudRecords& records, const CloudRequest& request) {
  const std::string deviceId = request.param("deviceId");
  if (deviceId.empty()) return failure(110, "缺少必要参数");
  auto device = records.device(deviceId);
  if (!device) return failure(3001, "设备不存在");
  return ok({{"deviceName", device->name}});
}

// Both forms: {"deviceId"} from the ZigBee search, and {"deviceId", "discoverWay",
// "discoverTime"} from the Wi-Fi discovery, which the cloud keeps with the binding.
nlohmann::json bind(CloudRecords& records, const CloudRequest& request) {
  const std::string deviceId = request.param("deviceId");
  if (deviceId.empty()) return failure(110, "缺少必要参数");
  auto device = records.device(deviceId);
  // An unknown device and one the user may not bind get the same answer.
  if (!device || !bindable(records, *device, request.user->uid)) return failure(3001, "设备不存在");
  // The present owner may bind again: the owner stays the same, and another bindings row is added.
  if (!device->ownerUid.empty() && device->ownerUid != request.user->uid) return failure(3002, "设备已被绑定");
  device->ownerUid = request.user->uid;
  // A name already stored survives binding; otherwise the product name is used, or the device id
  // when there is no text product name.
  if (device->name.empty()) {
    auto productName = device->extra.find("productName");
    device->name =
        productName != device->extra.end() && productName->is_string() ? productName->get<std::string>() : deviceId;
  }
  // The changes so far are on the local record; this stores them.
  records.putDevice(*device);
  records.query(
      "INSERT INTO bindings (device_id, uid, discover_way, discover_time, bound_at) VALUES (?1, ?2, ?3, ?4, ?5)",
      {deviceId, request.user->uid, request.param("discoverWay"), request.param("discoverTime"),
       std::to_string(nowSeconds())});
  return ok();
}

// The device is not looked up, so a failed attempt is recorded even when its deviceId is empty or
// unknown.
nlohmann::json bindError(CloudRecords& records, const CloudRequest& request) {
  for (const char* name : {"productId", "errorCode", "mac", "discoverWay", "deviceId", "discoverTime"})
    if (request.param(name).size() > kMaxReportField) return failure(110, "参数错误");
  records.query(
      "INSERT INTO bind_errors (uid, product_id, error_code, mac, discover_way, device_id, discover_time, reported_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {request.user->uid, request.param("productId"), request.param("errorCode"), request.param("mac"),
       request.param("discoverWay"), request.param("deviceId"), request.param("discoverTime"),
       std::to_string(nowSeconds())});
  return ok();
}

// Starts from the extra fields and then sets the named ones, so the record's own values win over
// extras of the same key. isAdmin is fixed at "1" because detail passes only devices the caller
// owns. The gateway id is left out of the answer.
nlohmann::json deviceJSON(const DeviceRecord& device) {
  nlohmann::json out = device.extra;
  out.erase(kGatewayIdField);
  out["deviceId"] = device.deviceId;
  out["deviceName"] = device.name;
  out["productId"] = device.productId;
  out["deviceMac"] = device.mac;
  out["isAdmin"] = "1";
  if (!out.contains("status")) out["status"] = "1";
  return out;
}

// Gives nothing both for an unknown device and for another user's, so callers answer 3001 in
// either case.
std::optional<DeviceRecord> ownDevice(CloudRecords& records, const CloudRequest& request) {
  auto device = records.device(request.param("deviceId"));
  if (!device || device->ownerUid != request.user->uid) return std::nullopt;
  return device;
}

nlohmann::json detail(CloudRecords& records, const CloudRequest& request) {
  if (request.param("deviceId").empty()) return failure(110, "缺少必要参数");
  auto device = ownDevice(records, request);
  if (!device) return failure(3001, "设备不存在");
  return ok({{"device", deviceJSON(*device)}});
}

nlohmann::json rename(CloudRecords& records, const CloudRequest& request) {
  const std::string name = request.param("deviceName");
  if (request.param("deviceId").empty()) return failure(110, "缺少必要参数");
  auto length = codePoints(name);
  // The limit counts code points, so 36 three-byte characters (108 bytes) pass. Invalid UTF-8 is
  // refused like an empty name, before the device is looked up.
  if (!length || *length == 0 || *length > kMaxNameCodePoints) return failure(110, "名称不能为空,且最长36个字符");
  auto device = ownDevice(records, request);
  if (!device) return failure(3001, "设备不存在");
  device->name = name;
  records.putDevice(*device);
  return ok();
}

// Adapts a handler that takes the records to one that takes only the request. The closure keeps a
// reference to the records, which must outlive the registered function.
FunctionSpec signedFunction(std::vector<std::string> signedParams,
                            std::function<nlohmann::json(CloudRecords&, const CloudRequest&)> f,
                            CloudRecords& records) {
  return kzcloud::signedFunction(std::move(signedParams),
                                 [f = std::move(f), &records](const CloudRequest& r) { return f(records, r); });
}

}  // namespace

void installBindingFunctions(CloudEmulator& cloud) {
  CloudRecords& records = cloud.records();
  createTables(records);
  cloud.setFunction("device/getBindInfo", signedFunction({"deviceId"}, bindInfo, records));
  cloud.setFunction("device/getName", signedFunction({"deviceId"}, getName, records));
  cloud.setFunction("device/bind", signedFunction({"deviceId"}, bind, records));
  // The app signs these two names only; a report without "errorCode" leaves it out.
  cloud.setFunction("device/bind/error", signedFunction({"productId", "errorCode"}, bindError, records));
  cloud.setFunction("device/detail", signedFunction({"deviceId"}, detail, records));
  // Here the new name is among the signed parameters, along with the device id.
  cloud.setFunction("device/rename", signedFunction({"deviceId", "deviceName"}, rename, records));
}

}  // namespace kzcloud
