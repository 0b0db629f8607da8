// LAN discovery by CoAP broadcast. Replies are not matched to the request: every datagram that
// carries a payload within the listening time is reported, duplicates included; the device
// controller sorts them out.
#include "KZDevFind.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Each wait lasts about 1 ms at most and ends early when a datagram arrives, so listening takes
// nominally two seconds and less on a busy network.
constexpr int kListenWaits = 2000;
constexpr size_t kBufferSize = 1024;
// Limits the request's JSON text, escapes included; a longer one is refused before the message is
// started.
constexpr size_t kMaxPayload = 286;

template <typename... Args>
void diagnosticf(const char* format, Args... args) {
  std::printf(format, args...);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The texts go inside JSON strings: quote, backslash and control characters are escaped.
std::string jsonEscaped(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    // Without the unsigned type, UTF-8 bytes could be negative and would be escaped as control
    // characters. Null text gives an empty string.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace

extern "C" int generate_broadcast(coap_pdu* pdu, int32_t scanType, const char* productId, const char* mac) {
  std::string payload;
  if (scanType == 0) {
    payload = "{\"scanType\":\"0\"}";
  } else {
    payload = "{\"scanType\":\"" + std::to_string(scanType) + "\",\"productId\":\"" + jsonEscaped(productId) +
              "\",\"mac\":\"" + jsonEscaped(mac) + "\"}";
  }
  if (payload.size() > kMaxPayload) return COAP_ERR_CAPACITY;
  diagnosticf(" >>>> %s broadcast message -> %s <<<< ", "generate_broadcast", payload.c_str());
  // rand() keeps one hidden state for all threads, and scans may start on several at once.
  thread_local std::minstd_rand tokens{std::random_device{}()};
  const uint64_t token = uint64_t(tokens()) & 0xFFFF;  // two bytes, least significant first
  static const uint8_t kScan[] = {'S', 'c', 'a', 'n'};
  int rc = coap_init_pdu(pdu);
  // Each step runs only if the one before it succeeded, so rc ends up holding the first error.
  if (rc == COAP_OK) rc = coap_set_version(pdu, 1);
  // The request is a confirmable GET with the fixed message id 1, replacing the type and code set
  // by coap_init_pdu. For the same payload only the token differs between requests.
  if (rc == COAP_OK) rc = coap_set_type(pdu, 0);
  if (rc == COAP_OK) rc = coap_set_code(pdu, 1);
  if (rc == COAP_OK) rc = coap_set_mid(pdu, 1);
  if (rc == COAP_OK) rc = coap_set_token(pdu, token, 2);
  if (rc == COAP_OK) rc = coap_add_option(pdu, COAP_OPTION_URI_PATH, kScan, sizeof kScan);
  if (rc == COAP_OK) {
    rc = coap_set_payload(pdu, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  }
  return rc;
}

// Uses scan type 1 and answers 0 whatever the inner call returned; replies and the end of the scan
// arrive through devfind_callback.
extern "C" int send_devfind(const char* addr, const char* productId, const char* mac) {
  (void)send_devfind_type(addr, 1, productId, mac);
  return 0;
}

// Sends one request, then blocks the calling thread while it reports replies through
// devfind_callback. The last callback carries -1 and "timeout" on each path, even after replies
// were reported, so it marks the end of the scan.
extern "C" int send_devfind_type(const char* addr, int32_t scanType, const char* productId, const char* mac) {
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    diagnosticf(" >>>> %s create socket error -> %d <<<<", "send_devfind", sock);
    devfind_callback(-1, "timeout");
    return -1;
  }
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(DEVFIND_PORT);
  const bool addressValid = addr && ::inet_pton(AF_INET, addr, &destination.sin_addr) == 1;
  diagnosticf(">>>> send data to UDP server %s:%d! <<<<", addr ? addr : "", int(DEVFIND_PORT));
  const int on = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

  uint8_t request[kBufferSize] = {};
  coap_pdu pdu{request, 0, sizeof request};
  int result = -1;
  // A failed build or send does not return early: listening still takes place, and -1 is returned
  // after it.
  if (generate_broadcast(&pdu, scanType, productId, mac) == COAP_OK) {
    if (!addressValid || ::sendto(sock, request, pdu.length, 0, reinterpret_cast<const sockaddr*>(&destination),
                                  sizeof destination) < 0) {
      diagnosticf(" >>>> %s | error | sendto error -> %d <<<<", "send_devfind", -1);
    } else {
      result = 0;
    }
  }

  // One byte beyond the largest read keeps a payload that fills the buffer terminated.
  uint8_t reply[kBufferSize + 1] = {};
  for (int wait = 0; wait < kListenWaits; ++wait) {
    pollfd p{sock, POLLIN, 0};
    // A timeout and a poll error each use up one wait.
    if (::poll(&p, 1, 1) <= 0) continue;
    const ssize_t n = ::recv(sock, reply, kBufferSize, 0);
    if (n < 0) {
      diagnosticf(" >>>> %s | error | recvfrom error @2@ -> -1 <<<< ", "send_devfind");
      break;
    }
    if (n == 0) continue;
    coap_pdu message{reply, uint64_t(n), kBufferSize};
    const coap_payload payload = coap_get_payload(&message);
    if (payload.length > 0) {
      // The payload reaches to the end of the datagram, so a zero behind the last received byte
      // ends the text in the right place.
      reply[n] = 0;
      const char* text = reinterpret_cast<const char*>(payload.value);
      diagnosticf(" >>>> %s recvfrom coap payload -> %s <<<< ", "send_devfind", text);
      // The text points into reply, which is cleared right after this call, so a handler that
      // wants to keep it must copy it.
      devfind_callback(0, text);
    }
    std::memset(reply, 0, sizeof reply);
  }
  devfind_callback(-1, "timeout");
  ::close(sock);
  return result;
}
