/*
 * Turns a position into placemarks by asking the web service named in KZ_GEOCODER_URL. A call
 * first cancels the one before it, then sends a request, and the reply goes through parseReply to
 * the completion. task_ names the one live request: an answer whose task is no longer there is
 * dropped, so an older request's late answer cannot reach its completion.
 */
#include "platform/Geocoder.h"

#include <cstdio>

#include "platform/DispatchQueue.h"
#include "platform/HttpSession.h"
#include "platform/JsonLimits.h"
#include "platform/Settings.h"

namespace platform {

namespace {

constexpr double kGeocoderTimeoutSeconds = 15;

// An empty text counts as missing, so an empty city lets the town be tried.
std::optional<std::string> textField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// Fixed notation with enough digits for a position; the service reads plain decimals.
std::string coordinate(double value) {
  // 52.52 becomes 52.5200000; the longest coordinate, -180.0000000, takes 12 characters.
  char text[32];
  std::snprintf(text, sizeof text, "%.7f", value);
  return text;
}

Error geocodeError(int64_t code, const std::string& message) {
  return Error(kGeocoderErrorDomain, code, {{"msg", message}});
}

}  // namespace

std::shared_ptr<Geocoder> Geocoder::make() { return std::shared_ptr<Geocoder>(new Geocoder()); }

Geocoder::~Geocoder() { cancel(); }

void Geocoder::cancel() {
  if (task_) task_->cancel();
  task_.reset();
}

// Error and result are separate: a non-object reply or an error text sets error, while a reply
// without an address object gives no placemarks and no error.
std::vector<Placemark> Geocoder::parseReply(const std::string& body, const Location& location,
                                            std::optional<Error>& error) {
  error.reset();
  auto reply = parseJsonBounded(body);
  if (!reply.is_object()) {
    error = geocodeError(kGeocodeErrorFailed, "geocoder reply is not an object");
    return {};
  }
  if (auto message = textField(reply, "error")) {
    // Nominatim's way of saying that nothing lies there: no placemark, and why.
    error = geocodeError(kGeocodeErrorFailed, *message);
    return {};
  }
  auto address = reply.find("address");
  if (address == reply.end() || !address->is_object()) return {};
  Placemark placemark;
  placemark.location = location;
  placemark.name = textField(reply, "display_name");
  // The first one present wins: a reply with town A and village B gives A.
  for (const char* key : {"city", "town", "village"})
    if (!placemark.locality) placemark.locality = textField(*address, key);
  placemark.administrativeArea = textField(*address, "state");
  placemark.country = textField(*address, "country");
  return {placemark};
}

void Geocoder::reverseGeocodeLocation(const Location& location, const Completion& completion) {
  cancel();
  auto base = Settings::shared().value("KZ_GEOCODER_URL");
  if (base.empty()) {
    // Queued rather than called here, so on the main thread the completion does not run inside the
    // caller's own call.
    DispatchQueue::main().async([completion] {
      completion({}, geocodeError(kGeocodeErrorNotConfigured, "no geocoder: the setting KZ_GEOCODER_URL is empty"));
    });
    return;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  HttpRequest request;
  request.url =
      base + "/reverse?format=jsonv2&lat=" + coordinate(location.latitude) + "&lon=" + coordinate(location.longitude);
  request.timeout = kGeocoderTimeoutSeconds;
  request.setHeader("Accept", "application/json");
  if (!session_) session_ = HttpSession::make();
  // The completion runs once: a cancelled task answers with its cancellation, which callers of
  // cancel() no longer want, so only the live task's answer goes through.
  std::weak_ptr<Geocoder> weak = weak_from_this();
  auto task = session_->dataTask(
      request, nullptr, nullptr,
      [weak, location, completion](const std::shared_ptr<HttpTask>& task, const std::optional<HttpResponse>& response,
                                   const std::optional<Bytes>& body, const OptionalError& error) {
        auto self = weak.lock();
        if (!self || self->task_ != task) return;
        // Cleared before the completion runs, so a completion that starts the next request does
        // not have that one's task_ wiped afterwards.
        self->task_.reset();
        if (error) return completion({}, *error);
        if (!response || !body) return completion({}, geocodeError(kGeocodeErrorFailed, "geocoder sent nothing"));
        std::optional<Error> parseError;
        auto placemarks = parseReply(std::string(body->begin(), body->end()), location, parseError);
        completion(placemarks, parseError);
      });
  // Must be set before resume: an answer that found task_ empty would be dropped.
  task_ = task;
  task->resume();
}

}  // namespace platform
