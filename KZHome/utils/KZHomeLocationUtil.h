#pragma once
// One position fix of the machine, turned into a place name by reverse geocoding, for the home
// screen's outdoor weather. The callback gets the latitude, longitude and place name, or three
// empty values when the fix or the place failed; a request tells a failure at most once, and a
// fix that comes after "no position yet" is still told. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/LocationManager.h"

namespace platform {
class Geocoder;
}

class KZHomeLocationUtil : public platform::LocationManagerDelegate,
                           public std::enable_shared_from_this<KZHomeLocationUtil> {
 public:
  using Callback = std::function<void(std::optional<double> latitude, std::optional<double> longitude,
                                      std::optional<std::string> placeName)>;

  // Replaces the callback of an earlier request and starts a new one.
  static void getLocationWithCallback(Callback callback);
  static std::shared_ptr<KZHomeLocationUtil> sharedUtil();

  void startLocation();
  void checkAuthorization();
  void startGetLocation();

  void didChangeAuthorization(platform::LocationManager& manager, platform::AuthorizationStatus status) override;
  void didUpdateLocations(platform::LocationManager& manager,
                          const std::vector<platform::Location>& locations) override;
  void didFail(platform::LocationManager& manager, const platform::Error& error) override;

  // Console lines go to standard error and, when set, to this observer (tests).
  static void setConsoleObserver(std::function<void(const std::string&)> observer);

  KZHomeLocationUtil() = default;

 private:
  void answer(std::optional<double> latitude, std::optional<double> longitude, std::optional<std::string> place);
  void answerEmpty() { answer(std::nullopt, std::nullopt, std::nullopt); }

  std::shared_ptr<platform::LocationManager> locationManager_;
  std::shared_ptr<platform::Geocoder> geocoder_;
  Callback callback_;
  // Whether this request has started its updates (one start per request, not per process).
  bool hasStartLocate_ = false;
  bool answered_ = false;
};
