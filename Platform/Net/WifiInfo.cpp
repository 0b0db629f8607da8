/*
 * Finds the wireless interfaces in sysfs and reads the SSID of the first one from the kernel over
 * generic netlink. That lookup takes two requests on one socket: the first turns the name nl80211
 * into the family number the kernel gave it, the second uses that number to query the interface. A
 * fake, guarded by the mutex, replaces the system in each query while it is set.
 */
#include "platform/WifiInfo.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace platform {
namespace {

// A minimal generic-netlink conversation: one request, one answer, attributes bounds-checked.
class GenericNetlink {
 public:
  GenericNetlink() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC)) {
    if (fd_ < 0) return;
    timeval timeout{1, 0};  // the kernel answers at once; never hang a caller on it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~GenericNetlink() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Sends one command with the given attributes; answers the attributes of the reply.
  bool request(uint16_t family, uint8_t command, const std::vector<std::pair<uint16_t, std::string>>& attributes,
               std::vector<std::pair<uint16_t, std::string>>& reply) {
    // Room for both headers comes first; they are filled in last, once the attributes have fixed
    // the total length.
    std::string message(NLMSG_HDRLEN + GENL_HDRLEN, '\0');
    for (const auto& [type, value] : attributes) {
      // The length counts header and value but not the padding: a 5-byte value gives 9 and takes
      // up 12 bytes.
      nlattr attr{uint16_t(NLA_HDRLEN + value.size()), type};
      std::string encoded(reinterpret_cast<const char*>(&attr), sizeof attr);
      encoded += value;
      encoded.resize(NLA_ALIGN(encoded.size()), '\0');
      message += encoded;
    }
    nlmsghdr header{uint32_t(message.size()), family, uint16_t(NLM_F_REQUEST), ++seq_, 0};
    genlmsghdr genl{command, 1, 0};
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + NLMSG_HDRLEN, &genl, sizeof genl);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
      return false;
    }
    uint8_t buffer[8192];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < ssize_t(NLMSG_HDRLEN + GENL_HDRLEN)) return false;
    nlmsghdr answer;
    std::memcpy(&answer, buffer, sizeof answer);
    // The loop below is bounded by nlmsg_len, so that must not exceed the bytes received.
    if (answer.nlmsg_type == NLMSG_ERROR || answer.nlmsg_len > size_t(n) ||
        answer.nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN) {
      return false;
    }
    size_t at = NLMSG_HDRLEN + GENL_HDRLEN;
    while (at + NLA_HDRLEN <= answer.nlmsg_len) {
      nlattr attr;
      std::memcpy(&attr, buffer + at, sizeof attr);
      // A length below the header size would make the value size below wrap around; the loop
      // condition keeps the subtraction here from doing so.
      if (attr.nla_len < NLA_HDRLEN || attr.nla_len > answer.nlmsg_len - at) return false;
      reply.emplace_back(
          uint16_t(attr.nla_type & NLA_TYPE_MASK),
          std::string(reinterpret_cast<const char*>(buffer + at + NLA_HDRLEN), attr.nla_len - NLA_HDRLEN));
      at += NLA_ALIGN(attr.nla_len);
    }
    return true;
  }

 private:
  int fd_;
  uint32_t seq_ = 0;
};

std::optional<std::string> ssidOverNl80211(const std::string& interfaceName) {
  const unsigned index = ::if_nametoindex(interfaceName.c_str());
  if (index == 0) return std::nullopt;
  GenericNetlink link;
  if (!link.ok()) return std::nullopt;
  std::vector<std::pair<uint16_t, std::string>> reply;
  // The explicit length keeps the closing zero byte, at which a plain literal would be cut off.
  if (!link.request(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, {{CTRL_ATTR_FAMILY_NAME, std::string("nl80211\0", 8)}}, reply)) {
    return std::nullopt;
  }
  uint16_t family = 0;
  for (const auto& [type, value] : reply) {
    if (type == CTRL_ATTR_FAMILY_ID && value.size() == 2) std::memcpy(&family, value.data(), 2);
  }
  if (family == 0) return std::nullopt;
  // request() appends to the reply, so the first answer has to go.
  reply.clear();
  uint32_t ifindex = index;
  if (!link.request(family, NL80211_CMD_GET_INTERFACE,
                    {{NL80211_ATTR_IFINDEX, std::string(reinterpret_cast<const char*>(&ifindex), 4)}}, reply)) {
    return std::nullopt;
  }
  for (const auto& [type, value] : reply) {
    // An SSID is at most 32 raw bytes, with no promised text encoding.
    if (type == NL80211_ATTR_SSID && !value.empty() && value.size() <= 32) return value;
  }
  return std::nullopt;
}

}  // namespace

WifiInfo& WifiInfo::shared() {
  static WifiInfo instance;
  return instance;
}

std::vector<std::string> WifiInfo::wirelessInterfaces() const {
  {
    std::lock_guard lock(mutex_);
    if (fake_) return fake_->interfaces;
  }
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that can't be opened sets ec and ends the loop at once, so the list is empty.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
    std::error_code probe;
    if (std::filesystem::exists(entry.path() / "wireless", probe) ||
        std::filesystem::exists(entry.path() / "phy80211", probe)) {
      names.push_back(entry.path().filename().string());
    }
  }
  // Directory order is unspecified; sorting lets currentSsid() settle on the same interface each
  // time, wlan0 before wlan1.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> WifiInfo::currentSsid() const {
  {
    // The lock ends with this block because wirelessInterfaces() takes the same mutex.
    std::lock_guard lock(mutex_);
    if (fake_) return fake_->interfaces.empty() ? std::nullopt : fake_->ssid;
  }
  auto interfaces = wirelessInterfaces();
  if (interfaces.empty()) return std::nullopt;
  return ssidOverNl80211(interfaces.front());
}

// True only under a fake that has an interface and accepts it; without a fake the answer is false.
bool WifiInfo::markPortalOnline() const {
  std::lock_guard lock(mutex_);
  return fake_ && !fake_->interfaces.empty() && fake_->portalOnlineAccepted;
}

void WifiInfo::setFake(std::optional<Fake> fake) {
  std::lock_guard lock(mutex_);
  fake_ = std::move(fake);
}

}  // namespace platform
