#pragma once
// KZRequest against the cloud emulator: a fresh SDK state per test, the emulator's CA trusted,
// and recorders for the answers and the notifications a test expects.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudFixture.h"
#include "KZConfig_Private.h"
#include "KZNetwork.h"
#include "KZNetworkBase.h"
#include "KZRequest.h"
#include "KZRequestErrors.h"
#include "KZRequestTesting.h"
#include "RequestSetup.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace kztest {

// What one request was answered with; every request is answered exactly once.
// NOLINTNEXTLINE(bugprone-exception-escape): its implicit members throw only when memory runs out
struct Answer {
  int finishes = 0;
  int cancels = 0;
  nlohmann::json result;
  std::optional<platform::Error> error;
  bool done() const { return finishes + cancels > 0; }
  int calls() const { return finishes + cancels; }
  KZRequest::DidFinish finish() {
    return [this](const nlohmann::json& r, const std::optional<platform::Error>& e) {
      ++finishes;
      result = r;
      error = e;
    };
  }
  KZRequest::DidCancel cancel() {
    return [this] { ++cancels; };
  }
  KZRequestSetup::FinishBlock setupFinish() { return finish(); }
};

class RequestTest : public CloudTest {
 protected:
  static constexpr const char* kToken = "token-of-alice";

  void SetUp() override {
    CloudTest::SetUp();
    auto& settings = platform::Settings::shared();
    settings.set("KZ_CA_FILE", cloud_->caFile().string());
    settings.set("KZ_REACHABILITY", "wifi");
    RequestSetup::setHOST(cloud_->baseURL());
    RequestSetup::setAppId(std::nullopt, std::nullopt);
    RequestSetup::setClientId(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    RequestSetup::setToken(std::nullopt);
    KZRequestTesting::resetForTesting();
    cloud_->records().addUser({"uid-alice", kToken, "Alice"});
    auto& center = platform::NotificationCenter::defaultCenter();
    tokens_.emplace_back(
        center.addObserver(kNotificaiton_KZRequestInitialSuccess, [this](const auto&) { readiness_.push_back(true); }));
    tokens_.emplace_back(
        center.addObserver(kNotificaiton_KZRequestUninitialed, [this](const auto&) { readiness_.push_back(false); }));
    tokens_.emplace_back(center.addObserver(
        kNotification_Exception, [this](const platform::Notification& n) { exceptions_.push_back(n.userInfo); }));
  }

  void TearDown() override {
    KZRequestTesting::resetForTesting();
    drainCacheWrites();
    tokens_.clear();
    RequestSetup::setHOST(std::nullopt);
    auto& settings = platform::Settings::shared();
    settings.clear("KZ_CA_FILE");
    settings.clear("KZ_REQUEST_TIMEOUT");
    CloudTest::TearDown();
  }

  // Initialises the SDK with the emulator's application (and logs Alice in when asked).
  void ready(bool login = false) {
    std::optional<bool> ok;
    KZRequest::getReadyWithAppId(kAppId, kAppKey, [&](bool v) { ok = v; });
    ASSERT_TRUE(runUntil([&] { return ok.has_value(); }));
    ASSERT_TRUE(*ok);
    if (login) KZRequest::loginWithToken(std::string(kToken));
    readiness_.clear();
    cloud_->clearReceivedRequests();
  }

  bool wait(const Answer& answer) {
    return runUntil([&] { return answer.done(); });
  }
  bool waitReceived(size_t count) {
    return runUntil([&] { return cloud_->receivedRequests().size() >= count; });
  }
  // Replies are stored on the cache write queue; a test reads them back only after that.
  static void drainCacheWrites() {
    KZNetworkBase::ioQueue().sync([] {});
  }

  std::vector<std::string> receivedFunctions() const {
    std::vector<std::string> ids;
    for (const auto& r : cloud_->receivedRequests()) ids.push_back(r.functionId);
    return ids;
  }

 public:
  template <typename Set>
  static kzcloud::Fault fault(Set set) {
    kzcloud::Fault f;
    set(f);
    return f;
  }

 protected:
  std::vector<bool> readiness_;
  std::vector<nlohmann::json> exceptions_;
  std::vector<platform::ObserverToken> tokens_;
};

}  // namespace kztest
