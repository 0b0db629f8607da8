/*
 * Hands a status, positions or a failure given by the caller to the listeners through the main
 * queue, holding the provider weakly so that a report is dropped once the provider is gone.
 */
#include "platform/FakeLocationProvider.h"

#include "platform/DispatchQueue.h"

namespace platform {

void FakeLocationProvider::startUpdating() {
  updating_ = true;
  ++starts_;
}

void FakeLocationProvider::setAuthorizationStatus(AuthorizationStatus status) {
  // Stored at once, while listeners hear of it only when the main queue runs.
  status_ = status;
  std::weak_ptr<LocationProvider> weak = weak_from_this();
  DispatchQueue::main().async([weak, status] {
    if (auto self = std::static_pointer_cast<FakeLocationProvider>(weak.lock())) self->notifyAuthorization(status);
  });
}

// Does not look at updating_: a manager that has not started drops the positions itself.
void FakeLocationProvider::deliver(std::vector<Location> locations) {
  std::weak_ptr<LocationProvider> weak = weak_from_this();
  DispatchQueue::main().async([weak, locations = std::move(locations)] {
    if (auto self = std::static_pointer_cast<FakeLocationProvider>(weak.lock())) self->notifyLocations(locations);
  });
}

void FakeLocationProvider::fail(int64_t code) {
  std::weak_ptr<LocationProvider> weak = weak_from_this();
  DispatchQueue::main().async([weak, code] {
    if (auto self = std::static_pointer_cast<FakeLocationProvider>(weak.lock()))
      self->notifyFailure(Error(kLocationErrorDomain, code));
  });
}

}  // namespace platform
