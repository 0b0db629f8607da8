#pragma once
// What the host application talks to first: initialisation with its application id and key,
// login and logout with the user's token, the cloud base URL, and the broker link tied to the
// SDK's readiness (connect when ready and logged in, disconnect when that ends, retry every
// 10 s while the link is down).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KZDeviceController.h"
#include "KZRequest.h"  // the two readiness notifications
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"

#include "platform/Export.h"

KZ_API_BEGIN

class KZManager : public KZDeviceControllerDelegate, public std::enable_shared_from_this<KZManager> {
 public:
  using Callback = std::function<void(bool)>;

  static KZManager& sharedManager();
  // A manager over another device controller (tests); the shared one uses the shared controller.
  static std::shared_ptr<KZManager> makeWithController(KZDeviceController& controller);

  void initialWithAppId(const std::optional<std::string>& appId, const std::optional<std::string>& appKey,
                        Callback callBack);
  void forceReinitialWithCallBack(Callback callBack);
  bool initialSuccess() const;
  void loginWithToken(const std::optional<std::string>& token);
  void logout();
  static void setHOST(const std::optional<std::string>& host);
  static std::string nowHost();

  // Device-controller observer: status 0 starts the reconnect timer, any other stops it.
  bool answers(Op op) const override { return op == Op::StatusChanged; }
  void deviceControllerStatusChanged(int64_t status, int64_t event) override;

  bool hasReconnectTimer() const { return deviceControllerReconnectTimer_ != nullptr; }

 private:
  explicit KZManager(KZDeviceController& controller) : controller_(controller) {}
  void start();
  void startTimer();
  void stopTimer();

  KZDeviceController& controller_;
  std::shared_ptr<platform::Timer> deviceControllerReconnectTimer_;
  platform::ObserverToken readyToken_, notReadyToken_;
};

KZ_API_END
