#pragma once
// The cloud's device functions: what a device reports after it joined the user's Wi-Fi, the
// app's poll for it by check code, and delivery reports (binding: BindingFunctions.h).
namespace kzcloud {

class CloudEmulator;

// Adds "device/discovered/report", "device/getDiscovered", "live/log/send" and "live/log/error" to the emulator's
// function table.
void installDeviceFunctions(CloudEmulator& cloud);

}  // namespace kzcloud
