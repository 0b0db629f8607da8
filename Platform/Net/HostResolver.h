#pragma once
// Host-name resolution for socket streams. getaddrinfo blocks for as long as the name server takes
// to answer (seconds, or the whole retry budget when it does not answer at all), so a name is
// resolved on a thread of its own and the answer is handed back on the caller's run loop; an IP
// literal is read at once, without asking anyone.
#include <netdb.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class RunLoop;

struct AddressListDeleter {
  void operator()(addrinfo* list) const {
    if (list) ::freeaddrinfo(list);
  }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

struct HostResolution {
  int status = 0;  // 0, or the getaddrinfo error (EAI_...)
  AddressList addresses;
};

// Resolves host:service to stream-socket addresses, blocking: the system's resolver, or the one a
// test installed.
HostResolution resolveHost(const std::string& host, const std::string& service);

// An IP literal's addresses, read without a look-up; nothing when host is a name.
std::optional<HostResolution> resolveNumericHost(const std::string& host, const std::string& service);

// Resolves on a thread of its own and calls done with the answer on loop's thread. Nothing is
// called when the loop has gone by then.
void resolveHostAsync(const std::string& host, const std::string& service, std::weak_ptr<RunLoop> loop,
                      std::function<void(HostResolution)> done);

// Tests: replaces the blocking resolver behind resolveHost (a resolver that stalls, or fails);
// nullptr puts getaddrinfo back.
using HostResolverFunction = std::function<HostResolution(const std::string& host, const std::string& service)>;
void setHostResolverForTesting(HostResolverFunction resolver);

// getaddrinfo itself, for a test resolver that answers late.
HostResolution systemResolveHost(const std::string& host, const std::string& service);

}  // namespace platform
