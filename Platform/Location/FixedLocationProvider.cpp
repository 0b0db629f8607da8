/*
 * Queues the host's position on the main queue at each start, holding the provider weakly so that
 * one destroyed meanwhile reports nothing.
 */
#include "FixedLocationProvider.h"

#include "platform/DispatchQueue.h"

namespace platform {

void FixedLocationProvider::startUpdating() {
  std::weak_ptr<LocationProvider> weak = weak_from_this();
  auto location = location_;
  DispatchQueue::main().async([weak, location] {
    if (auto self = std::static_pointer_cast<FixedLocationProvider>(weak.lock())) self->notifyLocations({location});
  });
}

}  // namespace platform
