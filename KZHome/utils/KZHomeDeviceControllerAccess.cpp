/*
 * Chooses the controller anew on each call, so a changed provider takes effect at the next call,
 * while references handed out earlier still name the former controller.
 */
#include "KZHomeDeviceControllerAccess.h"

#include "KZDeviceController.h"

namespace kzhome {

namespace {

std::function<KZDeviceController&()>& provider() {
  static std::function<KZDeviceController&()> provider;  // main thread only
  return provider;
}

}  // namespace

KZDeviceController& deviceController() { return provider() ? provider()() : KZDeviceController::sharedController(); }

void setDeviceControllerProvider(std::function<KZDeviceController&()> next) { provider() = std::move(next); }

}  // namespace kzhome
