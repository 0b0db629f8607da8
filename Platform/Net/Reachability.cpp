/*
 * Works out reachability flags and reports them to a callback when routes, links or addresses
 * change. The flags come from an installed fake, else from a setting, else from the default IPv4
 * route. A scheduled monitor owns a Watch whose netlink socket wakes the run loop, and each
 * wake-up computes the flags afresh. A global list of weak references lets a fake wake the same
 * watches. Scheduling and reporting may happen on different threads, so a watch's mutex guards its
 * callback, source and active mark.
 */
#include "platform/Reachability.h"

#include "platform/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/Settings.h"

namespace platform {

// ---- Flags from the routing table

uint32_t reachabilityFlagsForRoute(const std::optional<DefaultRoute>& route) {
  if (!route) return 0;
  uint32_t flags = kReachabilityReachable;
  // Searching at position 0 only makes this a prefix test: "wwan0" matches, "xwwan0" does not.
  if (route->interfaceName.rfind("wwan", 0) == 0) flags |= kReachabilityIsWWAN;
  return flags;
}

namespace {

bool isWireless(const std::string& name) {
  std::error_code ec;
  auto base = std::filesystem::path("/sys/class/net") / name;
  // Linux shows either entry under a wireless interface's directory. Errors are swallowed through
  // ec and count as not wireless.
  return std::filesystem::exists(base / "wireless", ec) || std::filesystem::exists(base / "phy80211", ec);
}

class NetlinkSocket {
 public:
  explicit NetlinkSocket(uint32_t groups) {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // bind joins these multicast groups, through which the kernel announces changes without being
    // asked.
    local.nl_groups = groups;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd_);
      // Tells schedule that there is no socket and keeps the destructor from closing the
      // descriptor a second time.
      fd_ = -1;
    }
  }
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The default IPv4 route of the main table with the lowest metric, from the route dump.
// Gives false when the table cannot be read at all.
bool dumpDefaultRoute(std::optional<DefaultRoute>& result) {
  auto routes = NetworkInterfaces::ipv4Routes();
  if (!routes) return false;
  const Route* best = nullptr;
  for (const auto& route : *routes) {
    // A prefix length of 0 matches every destination, which makes it a default route. Interface
    // indexes start at 1, so 0 names none.
    if (route.prefixLength != 0 || route.table != RT_TABLE_MAIN || route.interfaceIndex == 0) continue;
    // Of metrics 600 and 100 the route with 100 wins; on a tie the first in the dump stays.
    if (!best || route.metric < best->metric) best = &route;
  }
  // Cleared only after a successful dump, so a failure leaves the caller's value alone.
  result.reset();
  if (best) {
    char name[IF_NAMESIZE] = {};
    // The interface may have gone since the dump. The result then stays empty, yet the table was
    // read, so the function still returns true.
    if (::if_indextoname(best->interfaceIndex, name)) result = DefaultRoute{name, isWireless(name)};
  }
  return true;
}

// ---- Fake flags and the monitors that report them

struct FakeState {
  std::mutex mutex;
  bool installed = false;
  // Empty flags in an installed fake stand for a state that cannot be determined, which differs
  // from 0, not reachable.
  std::optional<uint32_t> flags;
};
FakeState& fake() {
  static FakeState* state = new FakeState();  // kept for the process
  return *state;
}

std::optional<uint32_t> settingFlags() {
  auto mode = Settings::shared().value("KZ_REACHABILITY", "auto");
  if (mode == "wifi") return kReachabilityReachable;
  if (mode == "wwan") return kReachabilityReachable | kReachabilityIsWWAN;
  if (mode == "none") return 0u;
  // "auto" and unknown values fall through to the routing table.
  return std::nullopt;
}

}  // namespace

std::optional<DefaultRoute> readDefaultRoute() {
  std::optional<DefaultRoute> route;
  // The return value is dropped, so an unreadable table and a missing default route look the same
  // to the caller.
  dumpDefaultRoute(route);
  return route;
}

// The watch of one scheduled monitor: a netlink socket on the loop, or only the fake's reports.
struct NetworkReachability::Watch {
  // Weak because the monitor owns the watch; a strong reference here would keep both alive
  // forever.
  std::weak_ptr<NetworkReachability> owner;
  RunLoop* loop = nullptr;
  Callback callback;
  std::unique_ptr<NetlinkSocket> socket;
  uint64_t source = 0;
  std::mutex mutex;
  bool active = true;

  void report() {
    auto self = owner.lock();
    if (!self) return;
    Callback cb;
    {
      std::lock_guard lock(mutex);
      if (!active) return;
      // Copied so that it runs without the lock: a callback may call unschedule, which takes this
      // same non-recursive mutex.
      cb = callback;
    }
    // Unknown flags are not reported. There is no comparison with the last report, so the callback
    // can get the same value twice running.
    if (auto flags = self->currentFlags(); flags && cb) cb(*flags);
  }
};

namespace {
std::mutex watchesMutex;
std::vector<std::weak_ptr<NetworkReachability::Watch>>& watches() {
  static auto* list = new std::vector<std::weak_ptr<NetworkReachability::Watch>>();
  return *list;
}
}  // namespace

std::shared_ptr<NetworkReachability> NetworkReachability::forDefaultRoute() {
  return std::shared_ptr<NetworkReachability>(new NetworkReachability("0.0.0.0"));
}

std::shared_ptr<NetworkReachability> NetworkReachability::forHost(std::string host) {
  return std::shared_ptr<NetworkReachability>(new NetworkReachability(std::move(host)));
}

std::shared_ptr<NetworkReachability> NetworkReachability::forAddress(const sockaddr* address, socklen_t length) {
  // Stays "?" for a null address, another family or a length too short for its family.
  char text[INET6_ADDRSTRLEN + 1] = "?";
  if (address && address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address && address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return std::shared_ptr<NetworkReachability>(new NetworkReachability(text));
}

NetworkReachability::~NetworkReachability() { unschedule(); }

std::optional<uint32_t> NetworkReachability::currentFlags() const {
  {
    auto& state = fake();
    std::lock_guard lock(state.mutex);
    // Returns even when the fake's flags are empty, so an installed fake hides both the setting
    // and the real routes.
    if (state.installed) return state.flags;
  }
  if (auto flags = settingFlags()) return flags;
  std::optional<DefaultRoute> route;
  if (!dumpDefaultRoute(route)) return std::nullopt;
  return reachabilityFlagsForRoute(route);
}

bool NetworkReachability::schedule(RunLoop& loop, Callback callback) {
  // A monitor has one watch at a time, so scheduling again replaces the earlier callback.
  unschedule();
  auto watch = std::make_shared<Watch>();
  watch->owner = weak_from_this();
  watch->loop = &loop;
  watch->callback = std::move(callback);
  // Routes come and go with links and addresses too, so all three groups wake the monitor.
  watch->socket = std::make_unique<NetlinkSocket>(RTMGRP_IPV4_ROUTE | RTMGRP_LINK | RTMGRP_IPV4_IFADDR);
  int fd = watch->socket->fd();
  if (fd >= 0) {
    std::weak_ptr<Watch> weak = watch;
    // Sources are added on the loop's own thread. When posted, this holds a plain reference to the
    // loop, which must therefore outlive the task.
    auto add = [weak, fd, &loop] {
      auto w = weak.lock();
      if (!w) return;
      uint64_t id = loop.addSource(fd, EPOLLIN, [weak, fd](uint32_t) {
        // Drain every queued message, then report once for the batch.
        char buffer[8192];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        if (auto w = weak.lock()) w->report();
      });
      // unschedule may have run before this posted task. It then saw source 0 and had nothing to
      // remove, so the new source must be removed here.
      std::lock_guard lock(w->mutex);
      if (w->active)
        w->source = id;
      else if (id)
        loop.removeSource(id);
    };
    if (loop.isCurrent())
      add();
    else
      loop.post(add);
  }
  {
    std::lock_guard lock(watchesMutex);
    auto& list = watches();
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }), list.end());
    list.push_back(watch);
  }
  watch_ = std::move(watch);
  // False means that no system changes will be reported; the watch is still listed and gets a
  // fake's reports.
  return fd >= 0;
}

void NetworkReachability::unschedule() {
  // Emptying watch_ first makes a second call, such as the destructor's after an explicit
  // unschedule, do nothing.
  auto watch = std::move(watch_);
  if (!watch) return;
  uint64_t source = 0;
  {
    std::lock_guard lock(watch->mutex);
    watch->active = false;
    source = watch->source;
    watch->callback = nullptr;
  }
  RunLoop* loop = watch->loop;
  // The socket must outlive its source on the loop: both go away on the loop's thread.
  auto finish = [watch, source, loop] {
    if (source) loop->removeSource(source);
    watch->socket.reset();
  };
  if (loop->isCurrent())
    finish();
  else
    loop->post(finish);
}

ReachabilityFake::ReachabilityFake(std::optional<uint32_t> flags) { set(flags); }

ReachabilityFake::~ReachabilityFake() {
  auto& state = fake();
  std::lock_guard lock(state.mutex);
  // Watches are not woken here; the next call of currentFlags goes back to the setting or the
  // routes.
  state.installed = false;
  state.flags.reset();
}

void ReachabilityFake::set(std::optional<uint32_t> flags) {
  {
    auto& state = fake();
    std::lock_guard lock(state.mutex);
    state.installed = true;
    state.flags = flags;
  }
  // Strong references are gathered under the lock and used after it is released, so watchesMutex
  // is not held while posting to the loops.
  std::vector<std::shared_ptr<NetworkReachability::Watch>> live;
  {
    std::lock_guard lock(watchesMutex);
    for (auto& weak : watches())
      if (auto w = weak.lock()) live.push_back(std::move(w));
  }
  for (auto& w : live) {
    // The task holds the watch weakly, so a monitor unscheduled before the loop gets to it is not
    // reported.
    std::weak_ptr<NetworkReachability::Watch> weak = w;
    w->loop->post([weak] {
      if (auto watch = weak.lock()) watch->report();
    });
  }
}

}  // namespace platform
