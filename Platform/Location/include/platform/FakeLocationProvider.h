#pragma once
// A provider that tests steer: services on or off, the authorisation state, and positions or
// failures delivered on demand (through the main queue, as real providers report).
#include "platform/LocationManager.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class FakeLocationProvider : public LocationProvider {
 public:
  static std::shared_ptr<FakeLocationProvider> make() { return std::make_shared<FakeLocationProvider>(); }

  bool servicesEnabled() const override { return enabled_; }
  AuthorizationStatus authorizationStatus() const override { return status_; }
  void requestWhenInUseAuthorization() override { ++authorizationRequests_; }
  void startUpdating() override;
  void stopUpdating() override { updating_ = false; }

  void setServicesEnabled(bool enabled) { enabled_ = enabled; }
  // Changes the state and reports it to the managers, as the user's decision would.
  void setAuthorizationStatus(AuthorizationStatus status);
  void deliver(std::vector<Location> locations);
  void fail(int64_t code);

  bool isUpdating() const { return updating_; }
  int authorizationRequests() const { return authorizationRequests_; }
  int starts() const { return starts_; }

 private:
  bool enabled_ = true;
  AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
  bool updating_ = false;
  int authorizationRequests_ = 0;
  int starts_ = 0;
};

}  // namespace platform

KZ_API_END
