// The soft-AP provisioning exchange. Timings, retries and diagnostic lines follow what the
// device firmware was built against: a 500 ms settle before every send, a listening window of
// 2 s per answer, one second between the "end" message and the report.
#include "KZSoftAp.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "KZAes128Private.h"
#include "KZSecp256k1.h"
#include "KZSoftApMessages.h"
#include "platform/Bytes.h"
#include "platform/Errno.h"
#include "platform/NetworkInterfaces.h"

extern "C" const int32_t SOFTAP_PORT = 5658;

namespace {

constexpr char kFailureMac[] = "000000000000";
constexpr char kFailureProductId[] = "0";
// Measured on the monotonic clock: counting short polls instead stretches the window on a busy
// machine, where each poll returns well after its millisecond, and lets a late answer in.
constexpr std::chrono::milliseconds kListenWindow{2000};
constexpr size_t kDatagramSize = 256;

// Module-wide state: one exchange at a time (the lock makes a second caller wait its turn).
struct SoftApModule {
  std::recursive_mutex mutex;
  uint8_t privateKey[32] = {};
  uint8_t publicKey[64] = {};
  uint8_t secret[32] = {};
  char addr[64] = {};
  char ssid[64] = {};
  char password[64] = {};
  char clientId[64] = {};
  char checkCode[8] = {};
  char domain[128] = {};
  char crt[2048] = {};
  int sock = -1;
  std::string tiedTo;  // the interface `sock` is tied to; empty while it is tied to none
  sockaddr_in destination{};

  void wipeSecrets() {
    platform::secureWipe(privateKey, sizeof privateKey);
    platform::secureWipe(secret, sizeof secret);
    platform::secureWipe(password, sizeof password);
    platform::secureWipe(checkCode, sizeof checkCode);
    kzAes128WipeModuleState();
  }
};

SoftApModule& module() {
  static SoftApModule m;
  return m;
}

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void diagnostic(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

template <typename... Args>
void diagnosticf(const char* format, Args... args) {
  std::printf(format, args...);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool copyParameter(char* into, size_t size, const char* text) {
  const char* value = text ? text : "";
  const size_t length = std::strlen(value);
  if (length >= size) return false;
  std::memcpy(into, value, length + 1);
  return true;
}

void createNetwork(SoftApModule& m) {
  if (m.sock >= 0) ::close(m.sock);
  m.sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  m.tiedTo.clear();
  if (m.sock < 0) {
    diagnosticf(" >>>> %s socket error <<<<", "create_network");
  } else {
    diagnosticf(" >>>> %s create socket <<<<", "create_network");
  }
}

// Broadcast on, settle, tie the socket to the provisioning interface, aim at the device.
int prepare(SoftApModule& m) {
  const int on = 1;
  ::setsockopt(m.sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  pause(500);
  const auto name = platform::NetworkInterfaces::deviceInterfaceName();
  if (!name || platform::NetworkInterfaces::indexOf(*name) == 0) return -1;
  // The Wi-Fi password must never leave through another interface: a socket that cannot be
  // tied to the provisioning interface does not send. A socket is tied once: tying it again
  // needs CAP_NET_RAW, which an unprivileged host does not have (the first tie does not).
  if (m.tiedTo != *name) {
    if (::setsockopt(m.sock, SOL_SOCKET, SO_BINDTODEVICE, name->c_str(), socklen_t(name->size())) != 0) {
      const int error = errno;
      diagnosticf(" >>>> %s cannot tie the socket to %s: %s <<<<", "prepare", name->c_str(),
                  platform::errnoDescription(error).c_str());
      return -1;
    }
    m.tiedTo = *name;
  }
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(uint16_t(SOFTAP_PORT));
  if (::inet_pton(AF_INET, m.addr, &destination.sin_addr) != 1) return -1;
  m.destination = destination;
  return 0;
}

// Drops a datagram left over from an earlier step; a socket that fails to read is replaced.
void drain(SoftApModule& m, const char* step, bool logCheck) {
  pollfd p{m.sock, POLLIN, 0};
  const timespec oneMicrosecond{0, 1000};
  if (m.sock >= 0 && ::ppoll(&p, 1, &oneMicrosecond, nullptr) > 0) {
    char scratch[kDatagramSize];
    if (::recv(m.sock, scratch, sizeof scratch, 0) < 0) {
      if (logCheck) diagnosticf(" >>>> %s socket check -> %d <<<<", step, -1);
      createNetwork(m);
    }
  }
}

bool send(SoftApModule& m, const std::string& text) {
  return ::sendto(m.sock, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&m.destination),
                  sizeof m.destination) >= 0;
}

// Listens for an answer the judge accepts: 0 when none came within the window or a read failed.
// Answers the judge refuses do not extend the window.
template <typename Judge>
int listen(SoftApModule& m, const char* step, Judge&& judge) {
  // One byte more than the largest datagram read, so the text is always terminated.
  char datagram[kDatagramSize + 1];
  const auto deadline = std::chrono::steady_clock::now() + kListenWindow;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{time_t(seconds.count()),
                        long(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
    pollfd p{m.sock, POLLIN, 0};
    if (::ppoll(&p, 1, &wait, nullptr) <= 0) continue;
    const ssize_t n = ::recv(m.sock, datagram, kDatagramSize, 0);
    if (n < 0) return 0;
    if (n == 0) continue;
    datagram[n] = '\0';
    diagnosticf(" >>>> %s recvfrom buf -> %s <<<<", step, datagram);
    if (judge(datagram, size_t(n))) return 1;
  }
}

int failStep(const char* step) {
  diagnosticf(" >>>> %s sendto error <<<<", step);
  return 0;
}

}  // namespace

extern "C" int app_step0(void) {
  SoftApModule& m = module();
  std::lock_guard lock(m.mutex);
  const std::string message = KZSoftApMessages::publicKeyMessage(m.publicKey);
  diagnosticf(" >>>> %s pub_base64 -> %s <<<<", "app_step0", message.c_str());
  drain(m, "app_step0", true);
  if (prepare(m) != 0) return 0;
  if (!send(m, message)) return failStep("app_step0");
  return listen(m, "app_step0", [&](const char* text, size_t length) {
    uint8_t devicePublicKey[64];
    if (!KZSoftApMessages::readPublicKeyAnswer(text, length, devicePublicKey)) return false;
    // A key that is not a curve point cannot give a usable secret: keep listening instead.
    return KZSecp256k1::sharedSecret(devicePublicKey, m.privateKey, m.secret);
  });
}

extern "C" int app_step1(void) {
  SoftApModule& m = module();
  std::lock_guard lock(m.mutex);
  const KZSoftApMessages::Settings settings{m.ssid, m.password, m.clientId, m.checkCode, m.domain, m.crt};
  const auto message = KZSoftApMessages::settingsMessage(settings, m.secret);
  if (!message) return 0;
  drain(m, "app_step1", true);
  if (prepare(m) != 0) return 0;
  if (!send(m, *message)) return failStep("app_step1");
  std::optional<KZSoftApMessages::DeviceAnswer> answer;
  const int heard = listen(m, "app_step1", [&](const char* text, size_t length) {
    answer = KZSoftApMessages::readDeviceAnswer(text, length, m.secret);
    return answer.has_value();
  });
  if (!heard) return 0;
  diagnosticf(" >>>> %s json -> %s <<<<", "app_step1", answer->json.c_str());
  app_step2();
  pause(1000);
  softap_callback(answer->mac.c_str(), answer->productId.c_str());
  return 2;
}

extern "C" void app_step2(void) {
  SoftApModule& m = module();
  std::lock_guard lock(m.mutex);
  const std::string message = KZSoftApMessages::endMessage(m.secret);
  drain(m, "app_step2", false);
  if (prepare(m) != 0) return;
  if (!send(m, message)) diagnosticf(" >>>> %s sendto check -> %d <<<<", "app_step2", -1);
}

extern "C" void start_softap_app(const char* addr, const char* ssid, const char* password, const char* clientId,
                                 const char* checkCode, const char* domain, const char* crt) {
  SoftApModule& m = module();
  std::lock_guard lock(m.mutex);
  const bool accepted = copyParameter(m.addr, sizeof m.addr, addr) && copyParameter(m.ssid, sizeof m.ssid, ssid) &&
                        copyParameter(m.password, sizeof m.password, password) &&
                        copyParameter(m.clientId, sizeof m.clientId, clientId) &&
                        copyParameter(m.checkCode, sizeof m.checkCode, checkCode) &&
                        copyParameter(m.domain, sizeof m.domain, domain) && copyParameter(m.crt, sizeof m.crt, crt);
  if (!accepted) {
    m.wipeSecrets();
    softap_callback(kFailureMac, kFailureProductId);
    return;
  }

  bool succeeded = false;
  if (!KZSecp256k1::makeKey(m.publicKey, m.privateKey)) {
    // Without a fresh key pair there is nothing safe to send: report the failure.
    diagnostic("uECC_make_key() failed");
  } else {
    createNetwork(m);
    prepare(m);  // every step prepares again; this first pass only settles the socket
    pause(50);
    const int step0 = app_step0();
    diagnosticf(" >>>> step0 result -> %d <<<<", step0);
    if (step0 == 1) {
      const int step1 = app_step1();
      diagnosticf(" >>>> step1 result -> %d <<<<", step1);
      succeeded = step1 != 0;
    }
  }
  if (m.sock >= 0) ::close(m.sock);
  m.sock = -1;
  m.tiedTo.clear();
  m.wipeSecrets();
  if (succeeded) return;
  pause(500);
  softap_callback(kFailureMac, kFailureProductId);
}
