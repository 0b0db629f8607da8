/*
 * Wraps getaddrinfo in a blocking, a literal-only and an asynchronous form. The blocking and
 * asynchronous forms go through a replaceable resolver guarded by one mutex, while literals go
 * straight to getaddrinfo.
 */
#include "HostResolver.h"

#include <sys/socket.h>

#include <mutex>
#include <thread>

#include "platform/RunLoop.h"

namespace platform {

namespace {

// Allocated once and not freed, so a detached look-up thread still running at process exit finds a
// live mutex.
std::mutex& resolverMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
HostResolverFunction& installedResolver() {
  static auto* resolver = new HostResolverFunction();
  return *resolver;
}

HostResolution lookUp(const std::string& host, const std::string& service, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* list = nullptr;
  HostResolution result;
  result.status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  // The list is owned only on success; after an error the output pointer is not relied on.
  result.addresses.reset(result.status == 0 ? list : nullptr);
  return result;
}

}  // namespace

HostResolution systemResolveHost(const std::string& host, const std::string& service) {
  return lookUp(host, service, 0);
}

HostResolution resolveHost(const std::string& host, const std::string& service) {
  HostResolverFunction resolver;
  {
    // The function is copied under the lock and called outside it, so a resolver that stalls holds
    // up neither other look-ups nor a replacement.
    std::lock_guard lock(resolverMutex());
    resolver = installedResolver();
  }
  return resolver ? resolver(host, service) : systemResolveHost(host, service);
}

std::optional<HostResolution> resolveNumericHost(const std::string& host, const std::string& service) {
  // With this flag getaddrinfo refuses names instead of asking a server. Other errors still come
  // back as a result with their status.
  HostResolution result = lookUp(host, service, AI_NUMERICHOST);
  if (result.status == EAI_NONAME) return std::nullopt;  // a name: it needs a look-up
  return result;
}

void resolveHostAsync(const std::string& host, const std::string& service, std::weak_ptr<RunLoop> loop,
                      std::function<void(HostResolution)> done) {
  // A look-up cannot be cancelled: the thread ends when getaddrinfo answers, whatever became of
  // the caller meanwhile, and holds nothing of the caller but the loop's weak reference.
  std::thread([host, service, loop = std::move(loop), done = std::move(done)]() mutable {
    // HostResolution can only be moved, so a shared pointer carries it and the posted block stays
    // copyable.
    auto answer = std::make_shared<HostResolution>(resolveHost(host, service));
    if (auto target = loop.lock()) target->post([answer, done = std::move(done)] { done(std::move(*answer)); });
  }).detach();
}

void setHostResolverForTesting(HostResolverFunction resolver) {
  std::lock_guard lock(resolverMutex());
  installedResolver() = std::move(resolver);
}

}  // namespace platform
