#pragma once
// The cloud's home-screen functions: the home index (the user's devices with their quick-control
// parameters and last state, the scenes, the outdoor weather of the place), the indoor and
// outdoor weather, the subscription to all devices and starting a scene. Devices are those the
// user bound ("device/bind"); what the home shows of a product (picture, switches) comes from the
// home_products table, scenes from home_scenes (rows of uid "*" are every user's).
#include <string>

#include <nlohmann/json.hpp>

namespace kzcloud {

class CloudEmulator;
class CloudRecords;

// Adds "index", "weather/today/home", "weather/today/outdoors", "device/subscribe/all" and
// "scene/start" to the emulator's function table, with a product and scenes to start from.
void installHomeFunctions(CloudEmulator& cloud);

// What the home shows of a product: its picture and its quick-control parameters
// ([{"key", "name", "type", "value": [{"val", "desc"}]}]).
void putHomeProduct(CloudRecords& records, const std::string& productId, const std::string& productImage,
                    const nlohmann::json& controlParameter);
// A scene of a user ("*": of every user that has none of its own); fields as the home index lists them.
void putScene(CloudRecords& records, const std::string& uid, const nlohmann::json& scene);
void removeScenes(CloudRecords& records, const std::string& uid);
// The device's last known state, sent as its "snapshot" text in the index; status "1" is online.
void setDeviceState(CloudRecords& records, const std::string& deviceId, const nlohmann::json& snapshot,
                    const std::string& status = "1");

}  // namespace kzcloud
