#pragma once
// A position given by the host (KZ_LOCATION): always allowed, and delivered once per start.
#include "platform/LocationManager.h"

namespace platform {

class FixedLocationProvider : public LocationProvider {
 public:
  explicit FixedLocationProvider(Location location) : location_(location) {}
  bool servicesEnabled() const override { return true; }
  AuthorizationStatus authorizationStatus() const override { return AuthorizationStatus::AuthorizedWhenInUse; }
  void requestWhenInUseAuthorization() override {}
  void startUpdating() override;
  void stopUpdating() override {}

 private:
  Location location_;
};

}  // namespace platform
