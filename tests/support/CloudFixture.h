#pragma once
// A test that talks to the cloud emulator over real HTTPS on loopback. Header-only, because the
// emulator is a tool: only test folders that link kz_cloud_emulator include it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CloudEmulator.h"
#include "TempRoot.h"
#include "platform/RunLoop.h"

namespace kztest {

class CloudTest : public ::testing::Test {
 protected:
  static constexpr const char* kAppId = "app-test";
  static constexpr const char* kAppKey = "app-key-test";

  void SetUp() override {
    cloud_ = std::make_unique<kzcloud::CloudEmulator>(options());
    ASSERT_TRUE(cloud_->start());
    cloud_->records().addApp(kAppId, kAppKey);
  }
  void TearDown() override { cloud_->stop(); }

  virtual kzcloud::CloudEmulator::Options options() {
    kzcloud::CloudEmulator::Options o;
    o.directory = peerDir_.path() / "cloud";
    return o;
  }

  // Runs the main run loop until the predicate holds (real time bound only as a safety net).
  static bool runUntil(const std::function<bool()>& predicate, double limit = 20) {
    return platform::RunLoop::main().runUntil(predicate, limit);
  }

  TempRoot root_;
  TempDir peerDir_;
  std::unique_ptr<kzcloud::CloudEmulator> cloud_;
};

}  // namespace kztest
