/*
 * Replaces the device layer's request handler with one that starts a separate signed POST for
 * every call. Success, failure and cancellation all end in done(), which answers the caller and
 * then queues the release of the object. A static set keeps these objects alive in between, and
 * uninstall() empties it.
 */
#pragma once
// Until the request road is wired into the device layer, end-to-end tests route the device
// layer's cloud calls to the cloud emulator through the kit's own signing and HTTP exchange.
#include <memory>
#include <mutex>
#include <set>

#include "KZDeviceCloud.h"
#include "KZNetworkBase.h"
#include "KZResponseInfo.h"
#include "RequestSetup.h"
#include "platform/DispatchQueue.h"

namespace kzdevtest {

class EmulatorRoad : public KZNetworkBaseDelegate, public std::enable_shared_from_this<EmulatorRoad> {
 public:
  static void install(const std::string& baseURL) {
    KZDeviceCloud::setRequestHandler([baseURL](const std::string& functionId, const nlohmann::json& params,
                                               const std::vector<std::string>& signKeys,
                                               KZDeviceCloud::DidFinish finish, const KZDeviceCloud::DidCancel&) {
      auto road = std::make_shared<EmulatorRoad>();
      road->finish_ = std::move(finish);
      auto setup = RequestSetup::model();
      setup->serverURL = baseURL;
      setup->functionId = functionId;
      *setup->params = params;
      setup->needSign = signKeys;
      road->base_ = KZNetworkBase::initWithDelegate(road);
      // The local reference ends with this handler, so the set takes over ownership before the
      // exchange starts.
      inFlight().insert(road);
      road->base_->requestWithSetup(
          setup, {{"url", baseURL}, {"method", "POST"}, {"body", params}, {"sign", setup->commonParams()}});
    });
  }
  // The handler goes first, so no new call can join the set being emptied. Nothing here calls the
  // finish handlers of calls still open.
  static void uninstall() {
    KZDeviceCloud::setRequestHandler(nullptr);
    inFlight().clear();
  }

  bool answers(Op op) const override { return op != Op::WillDestroy; }
  void networkDidSuccess(KZNetworkBase&, const KZResponseInfo& info) override {
    // Parsing runs without exceptions: malformed JSON reaches the caller as neither reply nor
    // error. A result must be present.
    auto reply = nlohmann::json::parse(info.result->begin(), info.result->end(), nullptr, false);
    done(reply.is_discarded() ? std::nullopt : std::optional<nlohmann::json>(reply), std::nullopt);
  }
  void networkDidFail(KZNetworkBase&, const KZResponseInfo& info) override { done(std::nullopt, info.error); }
  // Cancellation also comes through finish, with both values empty; the separate cancel handler is
  // not used.
  void networkDidCancel(KZNetworkBase&, const KZResponseInfo&) override { done(std::nullopt, std::nullopt); }

 private:
  static std::set<std::shared_ptr<EmulatorRoad>>& inFlight() {
    static std::set<std::shared_ptr<EmulatorRoad>> roads;  // main thread only
    return roads;
  }
  void done(const std::optional<nlohmann::json>& reply, const std::optional<platform::Error>& error) {
    // The exchange empties finish_ before the call, so the caller is answered at most once.
    if (auto finish = std::exchange(finish_, nullptr)) finish(reply, error);
    // Let go after the exchange has finished telling us.
    platform::DispatchQueue::main().async([self = shared_from_this()] { inFlight().erase(self); });
  }
  KZDeviceCloud::DidFinish finish_;
  std::shared_ptr<KZNetworkBase> base_;
};

}  // namespace kzdevtest
