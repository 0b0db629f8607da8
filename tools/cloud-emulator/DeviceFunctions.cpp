#include "DeviceFunctions.h"

#include <chrono>

#include "CloudEmulator.h"

namespace kzcloud {

namespace {

// A report is found by its check code for this long; a check code is drawn for one find.
constexpr int64_t kDiscoveryLifetimeSeconds = 600;
// What a device may put into its report, so that a bad device cannot grow the records.
constexpr size_t kMaxFieldLength = 64;

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void createTables(CloudRecords& records) {
  records.query(
      "CREATE TABLE IF NOT EXISTS discoveries (check_code TEXT NOT NULL, device_id TEXT NOT NULL,"
      " product_id TEXT NOT NULL, mac TEXT NOT NULL, reported_at INTEGER NOT NULL)",
      {});
  records.query("CREATE INDEX IF NOT EXISTS discoveries_by_code ON discoveries (check_code)", {});
  records.query(
      "CREATE TABLE IF NOT EXISTS delivery_reports (kind TEXT NOT NULL, uid TEXT NOT NULL, topic TEXT NOT NULL,"
      " message TEXT NOT NULL, reported_at INTEGER NOT NULL)",
      {});
}

bool fieldOk(const std::string& value) { return !value.empty() && value.size() <= kMaxFieldLength; }

// The device's own report after it joined the network with the settings of a soft-AP exchange.
// The device proves itself with its broker secret, as it would with its factory credentials.
nlohmann::json report(CloudRecords& records, const CloudRequest& request) {
  const std::string deviceId = request.param("deviceId");
  const std::string productId = request.param("productId");
  const std::string mac = request.param("mac");
  const std::string checkCode = request.param("checkCode");
  if (!fieldOk(deviceId) || !fieldOk(productId) || !fieldOk(mac) || !fieldOk(checkCode))
    return failure(110, "缺少必要参数");
  if (!records.deviceSecretMatches(deviceId, request.param("secret"))) return failure(190, "拒绝访问");
  auto device = records.device(deviceId).value_or(DeviceRecord{deviceId, productId, mac, "", ""});
  device.productId = productId;
  device.mac = mac;
  records.putDevice(device);
  records.query("DELETE FROM discoveries WHERE device_id = ?1 OR reported_at < ?2",
                {deviceId, std::to_string(nowSeconds() - kDiscoveryLifetimeSeconds)});
  records.query(
      "INSERT INTO discoveries (check_code, device_id, product_id, mac, reported_at) VALUES (?1, ?2, ?3, ?4, ?5)",
      {checkCode, deviceId, productId, mac, std::to_string(nowSeconds())});
  return ok();
}

nlohmann::json getDiscovered(CloudRecords& records, const CloudRequest& request) {
  const std::string checkCode = request.param("checkCode");
  if (checkCode.empty()) return failure(110, "缺少必要参数");
  auto rows = records.query(
      "SELECT device_id, product_id, mac FROM discoveries WHERE check_code = ?1 AND reported_at >= ?2"
      " ORDER BY reported_at DESC LIMIT 1",
      {checkCode, std::to_string(nowSeconds() - kDiscoveryLifetimeSeconds)});
  // Nothing reported yet: success without a device, and the app polls again.
  if (rows.empty()) return ok(nullptr);
  return ok({{"deviceId", rows[0][0]}, {"productId", rows[0][1]}, {"mac", rows[0][2]}});
}

nlohmann::json deliveryReport(CloudRecords& records, const CloudRequest& request, const std::string& kind) {
  const std::string topic = request.param("topic");
  const std::string message = request.param("message");
  if (topic.empty() || message.empty()) return failure(110, "缺少必要参数");
  records.query("INSERT INTO delivery_reports (kind, uid, topic, message, reported_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                {kind, request.user->uid, topic, message, std::to_string(nowSeconds())});
  return ok();
}

}  // namespace

void installDeviceFunctions(CloudEmulator& cloud) {
  CloudRecords& records = cloud.records();
  createTables(records);

  FunctionSpec reportSpec;
  reportSpec.checkSignature = false;  // a device holds no app key; its secret authenticates it
  reportSpec.handler = [&records](const CloudRequest& r) { return report(records, r); };
  cloud.setFunction("device/discovered/report", reportSpec);

  cloud.setFunction("device/getDiscovered", signedFunction({"checkCode"}, [&records](const CloudRequest& r) {
                      return getDiscovered(records, r);
                    }));
  for (const char* kind : {"send", "error"}) {
    cloud.setFunction(std::string("live/log/") + kind,
                      signedFunction({"topic", "message"}, [&records, kind = std::string(kind)](const CloudRequest& r) {
                        return deliveryReport(records, r, kind);
                      }));
  }
}

}  // namespace kzcloud
