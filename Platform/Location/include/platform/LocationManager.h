#pragma once
// Where the machine is: a location manager with the phone's authorisation states, fed by one
// process-wide provider. The provider is chosen once: a fixed position from the setting
// KZ_LOCATION ("lat,lon"), else GeoClue2 on the system D-Bus when that service is there, else
// none (location services off). Tests install a FakeLocationProvider with setProvider().
// Main thread only: every delegate call is posted to the main queue.
#include <memory>
#include <optional>
#include <vector>

#include "platform/Error.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// The phone's authorisation states, with their numbers.
enum class AuthorizationStatus : int {
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  AuthorizedAlways = 3,
  AuthorizedWhenInUse = 4,
};

struct Location {
  double latitude = 0;
  double longitude = 0;
  double horizontalAccuracy = -1;  // metres; negative: unknown
};

// Domain and codes of location failures.
inline constexpr const char* kLocationErrorDomain = "kCLErrorDomain";
enum LocationErrorCode : int64_t {
  kLocationErrorLocationUnknown = 0,  // no position yet; updates go on
  kLocationErrorDenied = 1,
  kLocationErrorNetwork = 2,
};

class LocationManager;

class LocationManagerDelegate {
 public:
  enum class Op { DidChangeAuthorization, DidUpdateLocations, DidFail };
  virtual ~LocationManagerDelegate() = default;
  virtual bool answers(Op) const { return true; }
  virtual void didChangeAuthorization(LocationManager&, AuthorizationStatus) {}
  virtual void didUpdateLocations(LocationManager&, const std::vector<Location>&) {}
  virtual void didFail(LocationManager&, const Error&) {}
};

// What a provider tells the managers. Called on the main thread.
class LocationProviderListener {
 public:
  virtual ~LocationProviderListener() = default;
  virtual void providerAuthorizationChanged(AuthorizationStatus status) = 0;
  virtual void providerDeliveredLocations(const std::vector<Location>& locations) = 0;
  virtual void providerFailed(const Error& error) = 0;
};

// A source of positions for every manager of the process.
class LocationProvider : public std::enable_shared_from_this<LocationProvider> {
 public:
  virtual ~LocationProvider() = default;
  virtual bool servicesEnabled() const = 0;
  virtual AuthorizationStatus authorizationStatus() const = 0;
  // Asks for when-in-use permission; the decision comes later as an authorisation change.
  virtual void requestWhenInUseAuthorization() = 0;
  // Starts and stops positions; listeners that are updating get them.
  virtual void startUpdating() = 0;
  virtual void stopUpdating() = 0;

  void addListener(const std::weak_ptr<LocationProviderListener>& listener);

 protected:
  // Main thread: hands the report to every live listener.
  void notifyAuthorization(AuthorizationStatus status);
  void notifyLocations(const std::vector<Location>& locations);
  void notifyFailure(const Error& error);

 private:
  std::vector<std::shared_ptr<LocationProviderListener>> liveListeners();
  std::vector<std::weak_ptr<LocationProviderListener>> listeners_;
};

class LocationManager : public LocationProviderListener, public std::enable_shared_from_this<LocationManager> {
 public:
  static constexpr double kAccuracyKilometer = 1000;

  static std::shared_ptr<LocationManager> make();
  ~LocationManager() override;

  // The process-wide provider (chosen from the settings on first use) and its replacement.
  static std::shared_ptr<LocationProvider> provider();
  static void setProvider(std::shared_ptr<LocationProvider> provider);

  static bool locationServicesEnabled();
  static AuthorizationStatus authorizationStatus();

  // Setting a delegate reports the current authorisation state to it soon after, as the phone does.
  void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);
  void requestWhenInUseAuthorization();

  double desiredAccuracy() const { return desiredAccuracy_; }
  void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
  double distanceFilter() const { return distanceFilter_; }
  void setDistanceFilter(double metres) { distanceFilter_ = metres; }

  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdating() const { return updating_; }

  void providerAuthorizationChanged(AuthorizationStatus status) override;
  void providerDeliveredLocations(const std::vector<Location>& locations) override;
  void providerFailed(const Error& error) override;

 private:
  LocationManager() = default;
  std::shared_ptr<LocationManagerDelegate> answering(LocationManagerDelegate::Op op) const;

  std::shared_ptr<LocationProvider> provider_;
  std::weak_ptr<LocationManagerDelegate> delegate_;
  double desiredAccuracy_ = 0;
  double distanceFilter_ = 0;
  bool updating_ = false;
};

// Parses "lat,lon" (spaces allowed); nothing for text that is not two numbers in range.
std::optional<Location> parseFixedLocation(const std::string& text);

}  // namespace platform

KZ_API_END
