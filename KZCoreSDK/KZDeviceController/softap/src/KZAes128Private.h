#pragma once
// Internal to the device-side library: drops the AES module's remembered key and chaining block.
void kzAes128WipeModuleState();
