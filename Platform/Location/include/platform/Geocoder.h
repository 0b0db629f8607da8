#pragma once
// Reverse geocoding through a Nominatim-style service: GET <KZ_GEOCODER_URL>/reverse?format=jsonv2
// &lat=..&lon=..; the address's city, town or village is the locality, its state the
// administrative area. Without the setting the request fails at once. The completion runs once,
// on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/LocationManager.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class HttpSession;
class HttpTask;

struct Placemark {
  Location location;
  std::optional<std::string> name;
  std::optional<std::string> locality;
  std::optional<std::string> administrativeArea;
  std::optional<std::string> country;
};

inline constexpr const char* kGeocoderErrorDomain = "kCLErrorDomain";
enum GeocoderErrorCode : int64_t {
  kGeocodeErrorNotConfigured = 8,  // no service named
  kGeocodeErrorFailed = 9,         // the service could not be reached or answered badly
};

class Geocoder : public std::enable_shared_from_this<Geocoder> {
 public:
  using Completion = std::function<void(const std::vector<Placemark>& placemarks, const std::optional<Error>& error)>;
  static std::shared_ptr<Geocoder> make();
  ~Geocoder();

  void reverseGeocodeLocation(const Location& location, const Completion& completion);
  void cancel();

  // The placemarks of a reply body: none for a body without an address (no error then); an error
  // for a body that is not a JSON object or carries "error".
  static std::vector<Placemark> parseReply(const std::string& body, const Location& location,
                                           std::optional<Error>& error);

 private:
  Geocoder() = default;
  std::shared_ptr<HttpSession> session_;
  std::shared_ptr<HttpTask> task_;
};

}  // namespace platform

KZ_API_END
