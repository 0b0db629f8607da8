/*
 * Turns the platform's raw reachability flags into a small status code and announces it to one
 * registered block and to notification observers. Factories wrap a platform reachability object.
 * Once monitoring starts, change callbacks and a separate first reading both pass through
 * postStatusAsync, which decodes the flags and hands the result to the main queue. One mutex
 * guards starting and stopping, another the block. The manager must be owned by a shared_ptr,
 * because queued work finds it through weak_from_this.
 */
#include "KZNetworkReachabilityManager.h"

#include <netinet/in.h>

#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

const char* const KZNetworkingReachabilityDidChangeNotification = "com.kz.networking.reachability.change";
const char* const KZNetworkingReachabilityNotificationStatusItem = "KZNetworkingReachabilityNotificationStatusItem";

std::string KZStringFromNetworkReachabilityStatus(int64_t status) {
  // No translations are shipped, so the English text stands.
  switch (status) {
    case KZNetworkReachabilityStatusNotReachable: return "Not Reachable";
    case KZNetworkReachabilityStatusReachableViaWWAN: return "Reachable via WWAN";
    case KZNetworkReachabilityStatusReachableViaWiFi: return "Reachable via WiFi";
    default: return "Unknown";
  }
}

KZNetworkReachabilityManager& KZNetworkReachabilityManager::sharedManager() {
  // The heap-held pointer is never deleted, so the shared manager's destructor does not run at
  // process exit.
  static auto* shared = new std::shared_ptr<KZNetworkReachabilityManager>(manager());  // kept for the process
  return **shared;
}

std::shared_ptr<KZNetworkReachabilityManager> KZNetworkReachabilityManager::manager() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  return managerForAddress(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::shared_ptr<KZNetworkReachabilityManager> KZNetworkReachabilityManager::managerForDomain(
    const std::string& domain) {
  return initWithReachability(platform::NetworkReachability::forHost(domain));
}

std::shared_ptr<KZNetworkReachabilityManager> KZNetworkReachabilityManager::managerForAddress(const sockaddr* address,
                                                                                              socklen_t length) {
  return initWithReachability(platform::NetworkReachability::forAddress(address, length));
}

std::shared_ptr<KZNetworkReachabilityManager> KZNetworkReachabilityManager::initWithReachability(
    std::shared_ptr<platform::NetworkReachability> reachability) {
  // A null reachability object yields a null manager, so callers of the factories need to check
  // the result.
  if (!reachability) return nullptr;
  return std::shared_ptr<KZNetworkReachabilityManager>(new KZNetworkReachabilityManager(std::move(reachability)));
}

KZNetworkReachabilityManager::KZNetworkReachabilityManager(std::shared_ptr<platform::NetworkReachability> reachability)
    : reachability_(std::move(reachability)) {}

KZNetworkReachabilityManager::~KZNetworkReachabilityManager() { stopMonitoring(); }

int64_t KZNetworkReachabilityManager::statusForFlags(uint32_t flags) {
  using namespace platform;
  bool reachable = flags & kReachabilityReachable;
  bool needsConnection = flags & kReachabilityConnectionRequired;
  bool connectsAutomatically = flags & (kReachabilityConnectionOnTraffic | kReachabilityConnectionOnDemand);
  bool needsUser = flags & kReachabilityInterventionRequired;
  // A required connection still counts as reachable if it can come up by itself: Reachable +
  // ConnectionRequired + ConnectionOnDemand passes, but adding InterventionRequired makes it Not
  // Reachable.
  bool reachableNow = reachable && (!needsConnection || (connectsAutomatically && !needsUser));
  if (!reachableNow) return KZNetworkReachabilityStatusNotReachable;
  if (flags & kReachabilityIsWWAN) return KZNetworkReachabilityStatusReachableViaWWAN;
  // WiFi is the fallback for every reachable path without the WWAN bit, so a wired link reports as
  // WiFi too.
  return KZNetworkReachabilityStatusReachableViaWiFi;
}

void KZNetworkReachabilityManager::setReachabilityStatusChangeBlock(StatusBlock block) {
  std::lock_guard lock(blockMutex_);
  statusBlock_ = std::move(block);
}

std::string KZNetworkReachabilityManager::localizedNetworkReachabilityStatusString() const {
  return KZStringFromNetworkReachabilityStatus(networkReachabilityStatus());
}

void KZNetworkReachabilityManager::postStatusAsync(uint32_t flags) {
  std::weak_ptr<KZNetworkReachabilityManager> weak = weak_from_this();
  int64_t status = statusForFlags(flags);
  platform::DispatchQueue::main().async([weak, status] {
    // Queued work does not prolong the manager's life; once locked, self keeps it alive until the
    // block and observers return.
    auto self = weak.lock();
    if (!self) return;
    self->status_ = status;
    StatusBlock block;
    {
      std::lock_guard lock(self->blockMutex_);
      // Copied under the lock but called after its release, so the block can itself install a new
      // block without deadlocking.
      block = self->statusBlock_;
    }
    if (block) block(status);
    // Posted even with no block set, and without comparing to the previous status, so equal
    // readings are announced again.
    platform::NotificationCenter::defaultCenter().post(KZNetworkingReachabilityDidChangeNotification, nullptr,
                                                       {{KZNetworkingReachabilityNotificationStatusItem, status}});
  });
}

void KZNetworkReachabilityManager::startMonitoring() {
  std::lock_guard lock(monitorMutex_);
  if (isMonitoring()) return;
  if (!reachability_) return;
  reachability_->unschedule();
  std::weak_ptr<KZNetworkReachabilityManager> weak = weak_from_this();
  // The callback holds a weak pointer because a strong one would form a cycle through
  // reachability_ and keep the destructor from running.
  reachability_->schedule(platform::RunLoop::main(), [weak](uint32_t flags) {
    if (auto self = weak.lock()) self->postStatusAsync(flags);
  });
  // The first reading is taken off the main thread; routing tables can be slow to dump.
  platform::DispatchQueue::global().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // When no flags can be read nothing is posted, and the status keeps its earlier value.
    if (auto flags = self->reachability_->currentFlags()) self->postStatusAsync(*flags);
  });
  monitoring_ = true;
}

void KZNetworkReachabilityManager::stopMonitoring() {
  std::lock_guard lock(monitorMutex_);
  if (!reachability_) return;
  reachability_->unschedule();
  monitoring_ = false;
}
