/*
 * Puts a real KZDeviceController between two recorders: FakeLink stores what it publishes, and a
 * request handler stores its cloud calls and answers them from queues. A test fills answers,
 * drives the controller, then looks at calls and link->sent(). Cloud replies arrive inside the
 * request itself, while timers wait for advance to move the manual clock. SetUp and TearDown also
 * write process-wide settings and configuration, so both have to run around each test.
 */
#pragma once
// A scripted broker link and cloud for the device controller, on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

#include "KZBrokerLink.h"
#include "KZConfig_Private.h"
#include "KZDeviceCloud.h"
#include "KZDeviceController.h"
#include "KZDeviceControllerState.h"
#include "TempRoot.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"

namespace kzdevtest {

// Connecting and disconnecting are only counted and do not change the status; a test sets
// linkStatus itself and can reach the controller's callbacks through delegate.
struct FakeLink : KZBrokerLink {
  // Guards published; the counters and the status are atomic instead.
  std::mutex mutex;
  std::vector<std::pair<nlohmann::json, std::string>> published;
  std::atomic<int> connects{0}, disconnects{0};
  std::atomic<int64_t> linkStatus{0};
  std::weak_ptr<MQTTManagerDelegate> delegate;

  void makeMQTTLink() override { ++connects; }
  void mqttDisconnect() override { ++disconnects; }
  int64_t status() const override { return linkStatus; }
  void publishJsonObject(const nlohmann::json& object, const std::string& topic, PublishCallback callback) override {
    {
      // The lock ends before the callback runs, so a callback may call sent() or publish again
      // without deadlocking on this non-recursive mutex.
      std::lock_guard lock(mutex);
      published.emplace_back(object, topic);
    }
    if (callback) callback(std::nullopt);
  }
  void setDelegate(std::weak_ptr<MQTTManagerDelegate> d) override { delegate = std::move(d); }
  std::vector<std::pair<nlohmann::json, std::string>> sent() {
    // The caller gets a copy, which stays valid while further messages are published.
    std::lock_guard lock(mutex);
    return published;
  }
};

struct CloudCall {
  std::string functionId;
  nlohmann::json params;
  std::vector<std::string> signKeys;
};

struct ControllerFixture : ::testing::Test {
  kztest::TempRoot root;
  platform::ManualClockGuard clock;
  std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
  std::shared_ptr<KZDeviceController> controller;
  std::vector<CloudCall> calls;
  // Answers for the cloud by functionId, taken in order; none: a reply without data.
  std::map<std::string, std::deque<nlohmann::json>> answers;

  void SetUp() override {
    platform::Settings::shared().set("KZ_REACHABILITY", "wifi");
    auto& config = KZConfig_Private::sharedConfig();
    config.setAppId("app-1");
    config.setAppKey("key-1");
    config.setClientId("client-1");
    config.setClientKey("ckey-1");
    config.setToken("token-1");
    KZDeviceCloud::setRequestHandler([this](const std::string& functionId, const nlohmann::json& params,
                                            const std::vector<std::string>& signKeys,
                                            const KZDeviceCloud::DidFinish& finish, const KZDeviceCloud::DidCancel&) {
      calls.push_back({functionId, params, signKeys});
      nlohmann::json reply = {{"code", 0}, {"msg", ""}};
      // With two answers queued for an id, the first two calls take them in order and the third
      // gets the default reply with code 0.
      if (auto it = answers.find(functionId); it != answers.end() && !it->second.empty()) {
        reply = it->second.front();
        it->second.pop_front();
      }
      if (finish) finish(reply, std::nullopt);
    });
    // Made last, so that anything the controller asks for from here on meets the configuration and
    // the scripted cloud.
    controller = KZDeviceControllerAccess::makeWithLink(link);
  }
  void TearDown() override {
    controller->endFindDevice();
    // The handler captures this fixture, so it must be gone before the fixture is destroyed.
    KZDeviceCloud::setRequestHandler(nullptr);
    auto& config = KZConfig_Private::sharedConfig();
    for (auto f : {&KZConfig_Private::setAppId, &KZConfig_Private::setAppKey, &KZConfig_Private::setClientId,
                   &KZConfig_Private::setClientKey, &KZConfig_Private::setToken})
      (config.*f)(std::nullopt);
    // Leftover callbacks run now, while the members they may use are still alive.
    drain();
  }

  // Runs what is ready on the main loop, without moving the clock.
  void drain() {
    while (platform::RunLoop::current().runOnce(0)) {
    }
  }
  void advance(double seconds) {
    clock->advance(seconds);
    drain();
  }
  // Work of other threads lands on the main queue: wait for it (bounded in real time).
  bool waitFor(const std::function<bool()>& predicate) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The predicate is checked before the deadline, so a condition that already holds returns at
    // once.
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::RunLoop::current().runOnce(0.01);
    }
    return true;
  }
  std::vector<std::string> functionIds() const {
    std::vector<std::string> ids;
    for (auto& c : calls) ids.push_back(c.functionId);
    return ids;
  }
};

}  // namespace kzdevtest
