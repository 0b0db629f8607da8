/*
 * Reads the host's IPv4 addresses through getifaddrs and its IPv4 routes through a netlink dump,
 * and chooses the name of the device's interface. ipv4Routes sends one request and hands each
 * datagram to parseRouteDump, which works on plain bytes and needs no socket. Both list readers
 * return nullopt on failure, so an empty list means the reading worked and found nothing.
 */
#include "platform/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/Settings.h"
#include "platform/WifiInfo.h"

namespace platform {
namespace {

IPv4Address fromSockaddr(const sockaddr* sa) {
  IPv4Address out{};
  std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
  return out;
}

class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::vector<InterfaceAddress>> NetworkInterfaces::ipv4Addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<InterfaceAddress> out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // An interface without an address can have a null ifa_addr. One with several IPv4 addresses
    // comes up once for each, so names may repeat in the result.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
    InterfaceAddress entry;
    entry.name = it->ifa_name;
    entry.address = fromSockaddr(it->ifa_addr);
    if (it->ifa_netmask) entry.netmask = fromSockaddr(it->ifa_netmask);
    // On Linux this field shares storage with the peer address of a point-to-point link, so the
    // flag must be tested before it is taken as a broadcast address.
    if ((it->ifa_flags & IFF_BROADCAST) && it->ifa_broadaddr && it->ifa_broadaddr->sa_family == AF_INET) {
      entry.broadcast = fromSockaddr(it->ifa_broadaddr);
    }
    out.push_back(std::move(entry));
  }
  ::freeifaddrs(list);
  return out;
}

// Walks the netlink messages of one buffer. A bad length or an error message discards the whole
// result, so callers don't get a partial table; a tail too short for a header is ignored.
std::optional<std::vector<Route>> NetworkInterfaces::parseRouteDump(const uint8_t* data, size_t length) {
  std::vector<Route> routes;
  size_t offset = 0;
  while (length - offset >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, data + offset, sizeof header);
    // The length counts the header too. A zero would keep the loop on the same message, and one
    // beyond the remaining bytes would lead to reads past the buffer.
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > length - offset) return std::nullopt;
    const uint8_t* message = data + offset;
    const size_t messageLength = header.nlmsg_len;
    // Messages start on 4-byte boundaries, so a length of 49 advances by 52. The last one may lack
    // its padding; without the cap, length - offset would wrap to a huge number.
    offset += std::min<size_t>(NLMSG_ALIGN(messageLength), length - offset);
    if (header.nlmsg_type == NLMSG_DONE) break;
    if (header.nlmsg_type == NLMSG_ERROR) return std::nullopt;
    if (header.nlmsg_type != RTM_NEWROUTE) continue;
    if (messageLength < NLMSG_LENGTH(sizeof(rtmsg))) return std::nullopt;
    rtmsg rt;
    std::memcpy(&rt, message + NLMSG_HDRLEN, sizeof rt);
    if (rt.rtm_family != AF_INET || rt.rtm_type != RTN_UNICAST) continue;
    Route route;
    route.prefixLength = rt.rtm_dst_len;
    // This header field has only eight bits. An RTA_TABLE attribute, when present, replaces it
    // below with the full 32-bit table number.
    route.table = rt.rtm_table;
    size_t at = NLMSG_LENGTH(sizeof(rtmsg));
    at = NLMSG_ALIGN(at);
    // The aligned step can carry at past messageLength. Adding on the left keeps the test right,
    // where messageLength - at would wrap.
    while (at + sizeof(rtattr) <= messageLength) {
      rtattr attr;
      std::memcpy(&attr, message + at, sizeof attr);
      if (attr.rta_len < sizeof(rtattr) || attr.rta_len > messageLength - at) return std::nullopt;
      const uint8_t* payload = message + at + RTA_LENGTH(0);
      // An attribute with rta_len 8 has a 4-byte header and 4 bytes of payload, the size each
      // branch below requires before it copies.
      const size_t payloadLength = attr.rta_len - RTA_LENGTH(0);
      if (attr.rta_type == RTA_DST && payloadLength == 4) {
        std::memcpy(route.destination.data(), payload, 4);
      } else if (attr.rta_type == RTA_GATEWAY && payloadLength == 4) {
        IPv4Address gateway{};
        std::memcpy(gateway.data(), payload, 4);
        route.gateway = gateway;
      } else if (attr.rta_type == RTA_OIF && payloadLength == 4) {
        uint32_t index;
        std::memcpy(&index, payload, 4);
        route.interfaceIndex = index;
      } else if (attr.rta_type == RTA_PRIORITY && payloadLength == 4) {
        std::memcpy(&route.metric, payload, 4);
      } else if (attr.rta_type == RTA_TABLE && payloadLength == 4) {
        std::memcpy(&route.table, payload, 4);
      }
      at += RTA_ALIGN(attr.rta_len);
    }
    routes.push_back(route);
  }
  return routes;
}

std::optional<std::vector<Route>> NetworkInterfaces::ipv4Routes() {
  NetlinkSocket sock;
  if (sock.fd() < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    rtmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.rtm_family = AF_INET;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(sock.fd(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0) {
    return std::nullopt;
  }
  std::vector<Route> routes;
  std::vector<uint8_t> buffer(32 * 1024);
  for (;;) {
    const ssize_t n = ::recv(sock.fd(), buffer.data(), buffer.size(), 0);
    if (n <= 0) return std::nullopt;
    auto part = parseRouteDump(buffer.data(), size_t(n));
    if (!part) return std::nullopt;
    routes.insert(routes.end(), part->begin(), part->end());
    // The dump ends with NLMSG_DONE, which may share a datagram with the last routes.
    bool done = false;
    // parseRouteDump does not say whether it met the end marker, so the headers are walked again.
    // Missing the marker would leave the next blocking recv waiting for data after the dump is
    // over.
    for (size_t off = 0; size_t(n) - off >= sizeof(nlmsghdr);) {
      nlmsghdr h;
      std::memcpy(&h, buffer.data() + off, sizeof h);
      if (h.nlmsg_type == NLMSG_DONE) done = true;
      if (h.nlmsg_len < sizeof(nlmsghdr)) break;
      off += std::min<size_t>(NLMSG_ALIGN(h.nlmsg_len), size_t(n) - off);
    }
    if (done) break;
  }
  return routes;
}

std::optional<std::string> NetworkInterfaces::deviceInterfaceName() {
  // A non-empty setting wins over detection; an empty one counts as unset.
  if (auto name = Settings::shared().get("KZ_INTERFACE"); name && !name->empty()) return name;
  auto wireless = WifiInfo::shared().wirelessInterfaces();
  if (wireless.empty()) return std::nullopt;
  return wireless.front();
}

// Gives 0 when no interface has this name.
unsigned NetworkInterfaces::indexOf(const std::string& name) { return ::if_nametoindex(name.c_str()); }

std::string NetworkInterfaces::dotted(const IPv4Address& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, address.data(), text, sizeof text);
  return text;
}

}  // namespace platform
