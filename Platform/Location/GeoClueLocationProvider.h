#pragma once
// Positions from GeoClue2 on the system D-Bus. GeoClue asks its own agent for permission when a
// client starts, so "when in use" is granted on request and a refusal arrives as a denied failure.
// The GLib side runs on a thread of its own with its own main context; reports come back on the
// main queue.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/LocationManager.h"

namespace platform {

class GeoClueLocationProvider : public LocationProvider {
 public:
  GeoClueLocationProvider() = default;
  ~GeoClueLocationProvider() override;

  // Whether the system bus answers and GeoClue2 owns its name or can be started by the bus.
  static bool serviceAvailable();

  bool servicesEnabled() const override { return true; }
  AuthorizationStatus authorizationStatus() const override { return status_; }
  void requestWhenInUseAuthorization() override;
  void startUpdating() override;
  void stopUpdating() override;

 private:
  struct Worker;
  void finishWorker();

  std::atomic<AuthorizationStatus> status_{AuthorizationStatus::NotDetermined};
  std::mutex mutex_;
  std::shared_ptr<Worker> worker_;
  std::thread thread_;
};

}  // namespace platform
