/*
 * Keeps the device controller's connection in step with the request layer. Two notifications drive
 * it: one connects the controller, the other disconnects it. The manager also registers as the
 * controller's delegate, and a reported status of 0 starts a repeating timer that tries to connect
 * again until another status stops it. The account and host methods just forward to KZRequest and
 * RequestSetup.
 */
#include "KZManager.h"

#include "KZDeviceCloud.h"
#include "KZRequest.h"
#include "RequestSetup.h"
#include "platform/RunLoop.h"

namespace {
constexpr double kReconnectInterval = 10.0;
}

KZManager& KZManager::sharedManager() {
  // The shared_ptr itself is on the heap and not deleted, so the manager outlives static
  // destruction.
  static auto* shared = new std::shared_ptr<KZManager>(makeWithController(KZDeviceController::sharedController()));
  return **shared;
}

std::shared_ptr<KZManager> KZManager::makeWithController(KZDeviceController& controller) {
  std::shared_ptr<KZManager> manager(new KZManager(controller));
  // Must follow the shared_ptr's construction: start() calls shared_from_this(), which throws
  // while no shared_ptr owns the object.
  manager->start();
  return manager;
}

void KZManager::start() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // The observers hold a weak pointer, so a subscription does not keep the manager alive.
  std::weak_ptr<KZManager> weak = weak_from_this();
  readyToken_ = platform::ObserverToken(center.addObserver(kNotificaiton_KZRequestInitialSuccess, [weak](const auto&) {
    if (auto self = weak.lock()) self->controller_.connect();
  }));
  notReadyToken_ = platform::ObserverToken(center.addObserver(kNotificaiton_KZRequestUninitialed, [weak](const auto&) {
    if (auto self = weak.lock()) self->controller_.disconnect();
  }));
  controller_.registDelegate(shared_from_this());
}

void KZManager::initialWithAppId(const std::optional<std::string>& appId, const std::optional<std::string>& appKey,
                                 Callback callBack) {
  KZRequest::getReadyWithAppId(appId, appKey, [callBack = std::move(callBack)](bool ok) {
    if (callBack) callBack(ok);
  });
}

void KZManager::forceReinitialWithCallBack(Callback callBack) {
  KZRequest::forceReinitialWithCallBack([callBack = std::move(callBack)](bool ok) {
    if (callBack) callBack(ok);
  });
}

bool KZManager::initialSuccess() const { return KZRequest::isReady(); }

void KZManager::loginWithToken(const std::optional<std::string>& token) { KZRequest::loginWithToken(token); }

void KZManager::logout() { KZRequest::logout(); }

void KZManager::setHOST(const std::optional<std::string>& host) { RequestSetup::setHOST(host); }

std::string KZManager::nowHost() { return RequestSetup::nowHost(); }

void KZManager::deviceControllerStatusChanged(int64_t status, int64_t) {
  if (status == 0) {
    startTimer();
  } else {
    stopTimer();
  }
}

void KZManager::startTimer() {
  // Asks the controller again, since the status may have moved on since the report.
  if (controller_.status() != 0) {
    stopTimer();
    return;
  }
  // A repeated report of status 0 keeps the running timer and does not restart its ten seconds.
  if (deviceControllerReconnectTimer_) return;
  std::weak_ptr<KZManager> weak = weak_from_this();
  // Common modes: it also fires while the user scrolls.
  deviceControllerReconnectTimer_ = platform::Timer::scheduled(
      kReconnectInterval, true,
      [weak](platform::Timer&) {
        auto self = weak.lock();
        // A tick without readiness or login does nothing, but the timer keeps repeating.
        if (self && KZRequest::isReady() && KZRequest::hasLogin()) self->controller_.connect();
      },
      platform::kCommonRunLoopModes);
}

void KZManager::stopTimer() {
  if (deviceControllerReconnectTimer_) deviceControllerReconnectTimer_->invalidate();
  // startTimer returns early while this pointer is set, so it must be cleared for a later restart.
  deviceControllerReconnectTimer_.reset();
}
