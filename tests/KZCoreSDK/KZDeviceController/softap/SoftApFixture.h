/*
 * SetUp installs two handlers that append to report lists under one mutex; a test then starts
 * devices, makes a blocking call and reads copies of the lists. TearDown removes the handlers
 * before it stops the devices, and puts the settings back last.
 */
#pragma once
// Runs the kit's blocking provisioning and scan routines against simulated devices inside the
// test's private network namespace, and records what their callbacks report.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DeviceSim.h"
#include "KZDeviceFindCallbacks.h"
#include "platform/Settings.h"

namespace kztest {

class DeviceFindFixture : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so nothing is sent on another
  // interface. TearDown still runs.
  void SetUp() override {
    // netns-run points these at loopback; refuse to run anywhere else.
    ASSERT_EQ(platform::Settings::shared().value("KZ_INTERFACE"), "lo") << "run inside the private namespace";
    // Both handlers capture this, so they must be removed before the fixture is destroyed.
    KZDeviceFindCallbacks::setSoftApHandler([this](const char* mac, const char* productId) {
      std::lock_guard lock(mutex_);
      softApReports_.emplace_back(mac, productId);
    });
    KZDeviceFindCallbacks::setDevFindHandler([this](int32_t code, const char* text) {
      std::lock_guard lock(mutex_);
      scanReports_.emplace_back(code, text);
    });
  }
  void TearDown() override {
    KZDeviceFindCallbacks::setSoftApHandler(nullptr);
    KZDeviceFindCallbacks::setDevFindHandler(nullptr);
    for (auto& sim : sims_) sim->stop();
    platform::Settings::shared().resetHostValues();
  }

  // The simulator lives on the heap, so the returned reference stays valid when a later call makes
  // the vector grow. It ends with the fixture.
  kzsim::DeviceSim& startDevice(kzsim::WifiBehaviour behaviour = {}, kzsim::DeviceIdentity identity = {}) {
    sims_.push_back(
        std::make_unique<kzsim::DeviceSim>(kzsim::DeviceSimOptions{std::move(identity), std::move(behaviour)}));
    EXPECT_TRUE(sims_.back()->start());
    return *sims_.back();
  }

  // Returns a copy made under the lock, so a later report can't change what a test is comparing.
  std::vector<std::pair<std::string, std::string>> softApReports() {
    std::lock_guard lock(mutex_);
    return softApReports_;
  }
  std::vector<std::pair<int32_t, std::string>> scanReports() {
    std::lock_guard lock(mutex_);
    return scanReports_;
  }

  static std::string broadcast() { return platform::Settings::shared().value("KZ_BROADCAST"); }

  // Seconds that a blocking call took.
  template <typename F>
  static double timed(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> softApReports_;
  std::vector<std::pair<int32_t, std::string>> scanReports_;
  // Declared last and therefore destroyed first, while the mutex and the lists still exist.
  std::vector<std::unique_ptr<kzsim::DeviceSim>> sims_;
};

}  // namespace kztest
