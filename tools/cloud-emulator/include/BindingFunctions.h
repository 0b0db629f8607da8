#pragma once
// The cloud's binding functions, as the binding screens call them: binding information, the
// device's name, binding (the ZigBee form with the device id alone and the Wi-Fi form with how
// and how fast the device was found), failure reports of a binding, the device's detail and its
// renaming. A bound device is a device record owned by the user, which is what the home screen's
// device list shows.
namespace kzcloud {

class CloudEmulator;

// Adds "device/getBindInfo", "device/getName", "device/bind", "device/bind/error",
// "device/detail" and "device/rename" to the emulator's function table.
void installBindingFunctions(CloudEmulator& cloud);

// extra field of a ZigBee sub-device's record: the gateway that reported it. Such a device can
// be bound by the owner of that gateway without a Wi-Fi discovery of its own.
inline constexpr const char* kGatewayIdField = "gatewayId";

}  // namespace kzcloud
