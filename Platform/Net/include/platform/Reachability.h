#pragma once
// Whether the machine can reach a network, and over what, from the kernel's routing table.
// A stand-in for the phone's reachability flags: the default IPv4 route decides. A default route
// on a "wwan*" interface is the mobile network; on any other interface (wireless or wired) it is
// reachable directly; without one nothing is reachable.
//
// The setting KZ_REACHABILITY overrides the routing table: "wifi", "wwan" or "none" (for a private
// network namespace that has no default route); "auto" (the default) reads the table.
// Tests can also install fake flags (ReachabilityFake), which every scheduled monitor reports.
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/RunLoop.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// Flag bits with the values the reachability callers test for.
enum ReachabilityFlags : uint32_t {
  kReachabilityTransientConnection = 1u << 0,
  kReachabilityReachable = 1u << 1,
  kReachabilityConnectionRequired = 1u << 2,
  kReachabilityConnectionOnTraffic = 1u << 3,
  kReachabilityInterventionRequired = 1u << 4,
  kReachabilityConnectionOnDemand = 1u << 5,
  kReachabilityIsLocalAddress = 1u << 16,
  kReachabilityIsDirect = 1u << 17,
  kReachabilityIsWWAN = 1u << 18,
};

// What the routing table says about the default route.
struct DefaultRoute {
  std::string interfaceName;  // such as "wlan0", "wwan0", "eth0"
  bool wireless = false;      // the interface is a Wi-Fi device
};

// The flags for a default route, or for none. Pure, so it can be tested without a network.
uint32_t reachabilityFlagsForRoute(const std::optional<DefaultRoute>& route);
// The default IPv4 route now (lowest metric), read over rtnetlink; nothing when there is none.
std::optional<DefaultRoute> readDefaultRoute();

class NetworkReachability : public std::enable_shared_from_this<NetworkReachability> {
 public:
  using Callback = std::function<void(uint32_t flags)>;

  // A monitor for the zero IPv4 address, that is the default route.
  static std::shared_ptr<NetworkReachability> forDefaultRoute();
  // Monitors for a host name or an address. Both answer from the default route: a host needs
  // it to be reached, and name resolution is not attempted here.
  static std::shared_ptr<NetworkReachability> forHost(std::string host);
  static std::shared_ptr<NetworkReachability> forAddress(const sockaddr* address, socklen_t length);
  ~NetworkReachability();

  // The flags now; nothing when they cannot be read.
  std::optional<uint32_t> currentFlags() const;
  // Calls back on the loop's thread with fresh flags after every routing or link change.
  // Replaces an earlier schedule. Returns false when changes cannot be watched.
  bool schedule(RunLoop& loop, Callback callback);
  void unschedule();
  const std::string& target() const { return target_; }

  struct Watch;  // one schedule on a run loop (internal)

 private:
  explicit NetworkReachability(std::string target) : target_(std::move(target)) {}
  std::string target_;
  std::shared_ptr<Watch> watch_;
};

// Installs fake flags for the life of the object: currentFlags() answers them, and every
// scheduled monitor is called back (on its loop) each time they are set.
class ReachabilityFake {
 public:
  explicit ReachabilityFake(std::optional<uint32_t> flags);
  ~ReachabilityFake();
  ReachabilityFake(const ReachabilityFake&) = delete;
  ReachabilityFake& operator=(const ReachabilityFake&) = delete;
  // Changes the flags (nothing: they cannot be read) and reports them to every monitor.
  void set(std::optional<uint32_t> flags);
};

}  // namespace platform

KZ_API_END
