#pragma once
// The network reachability monitor: watches the default route on the main run loop, keeps the
// current status and announces every report on the main thread with
// KZNetworkingReachabilityDidChangeNotification. One shared monitor serves the whole kit;
// whoever needs it first starts it, and later starts do nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Reachability.h"

#include "platform/Export.h"

KZ_API_BEGIN

enum KZNetworkReachabilityStatus : int64_t {
  KZNetworkReachabilityStatusUnknown = -1,
  KZNetworkReachabilityStatusNotReachable = 0,
  KZNetworkReachabilityStatusReachableViaWWAN = 1,
  KZNetworkReachabilityStatusReachableViaWiFi = 2,
};

// Posted on the main thread with {KZNetworkingReachabilityNotificationStatusItem: status}.
extern const char* const KZNetworkingReachabilityDidChangeNotification;
extern const char* const KZNetworkingReachabilityNotificationStatusItem;

// "Not Reachable", "Reachable via WWAN", "Reachable via WiFi", or "Unknown" for any other value.
std::string KZStringFromNetworkReachabilityStatus(int64_t status);

class KZNetworkReachabilityManager : public std::enable_shared_from_this<KZNetworkReachabilityManager> {
 public:
  using StatusBlock = std::function<void(int64_t status)>;

  // The shared monitor, made on first use (not started) and kept for the process.
  static KZNetworkReachabilityManager& sharedManager();
  // A new monitor of the default route (the zero IPv4 address).
  static std::shared_ptr<KZNetworkReachabilityManager> manager();
  static std::shared_ptr<KZNetworkReachabilityManager> managerForDomain(const std::string& domain);
  static std::shared_ptr<KZNetworkReachabilityManager> managerForAddress(const sockaddr* address, socklen_t length);
  // A monitor keeping the given reference; nothing without one.
  static std::shared_ptr<KZNetworkReachabilityManager> initWithReachability(
      std::shared_ptr<platform::NetworkReachability> reachability);
  ~KZNetworkReachabilityManager();

  // The status from the reachability flags: reachable when the reachable bit is set and either no
  // connection is required, or it is made on traffic or on demand without user intervention.
  static int64_t statusForFlags(uint32_t flags);

  int64_t networkReachabilityStatus() const { return status_.load(); }
  bool isReachable() const { return isReachableViaWWAN() || isReachableViaWiFi(); }
  bool isReachableViaWWAN() const { return networkReachabilityStatus() == KZNetworkReachabilityStatusReachableViaWWAN; }
  bool isReachableViaWiFi() const { return networkReachabilityStatus() == KZNetworkReachabilityStatusReachableViaWiFi; }
  bool isMonitoring() const { return monitoring_.load(); }
  const std::shared_ptr<platform::NetworkReachability>& networkReachability() const { return reachability_; }

  void startMonitoring();
  void stopMonitoring();
  // Called on the main thread with every new status, before the notification.
  void setReachabilityStatusChangeBlock(StatusBlock block);
  std::string localizedNetworkReachabilityStatusString() const;

 private:
  explicit KZNetworkReachabilityManager(std::shared_ptr<platform::NetworkReachability> reachability);
  void postStatusAsync(uint32_t flags);

  std::shared_ptr<platform::NetworkReachability> reachability_;
  std::atomic<int64_t> status_{KZNetworkReachabilityStatusUnknown};
  std::atomic<bool> monitoring_{false};
  std::mutex monitorMutex_;  // starts and stops may come from several threads
  std::mutex blockMutex_;
  StatusBlock statusBlock_;
};

KZ_API_END
