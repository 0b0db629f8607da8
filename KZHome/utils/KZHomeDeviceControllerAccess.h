#pragma once
// The device controller the home module observes, reads the link status of and commands: the
// process's shared one, unless a test hands the module another.
#include <functional>

class KZDeviceController;

namespace kzhome {

KZDeviceController& deviceController();
// A provider of another controller (tests); an empty function restores the shared one.
void setDeviceControllerProvider(std::function<KZDeviceController&()> provider);

}  // namespace kzhome
