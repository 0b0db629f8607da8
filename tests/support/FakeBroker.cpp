/*
 * Cuts a client's byte stream into MQTT frames on a nonblocking loopback socket. fill collects
 * bytes in buffer_ until a whole frame is there, receive takes that frame out and decodes it, and
 * expect filters by type. Waiting is done by retrying socket calls from the run loop. accept comes
 * before any exchange; it drops the previous client with its buffered bytes and end-of-file mark,
 * so one broker can serve a reconnect.
 */
#include "FakeBroker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/RunLoop.h"

namespace kztest {

FakeBroker::FakeBroker() {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is 0, so the kernel picks a free one and getsockname writes it back into
  // addr.
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // errno is saved because close may overwrite it. The socket is closed here since a throwing
    // constructor never reaches the destructor.
    const int error = errno;
    if (listen_ >= 0) ::close(listen_);
    throw std::system_error(error, std::generic_category(), "FakeBroker: listen on loopback");
  }
  port_ = ntohs(addr.sin_port);
}

FakeBroker::~FakeBroker() {
  closeClient();
  if (listen_ >= 0) ::close(listen_);
}

bool FakeBroker::accept(double timeout) {
  closeClient();
  eof_ = false;
  buffer_.clear();
  return platform::RunLoop::current().runUntil(
      [&] {
        client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client_ >= 0) {
          int one = 1;
          ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        return client_ >= 0;
      },
      timeout);
}

bool FakeBroker::fill(double timeout) {
  // Reads whatever is there; true when at least one whole frame is buffered.
  auto whole = [&] {
    if (buffer_.size() < 2) return false;
    // The remaining length follows the type byte, seven bits per byte with the lowest first, and a
    // set high bit means another byte follows. C1 02 reads as 65 + 2 * 128 = 321, so with pos at 3
    // the frame needs 324 bytes.
    size_t len = 0, mult = 1, pos = 1;
    for (;;) {
      // The length field itself may have arrived only in part.
      if (pos >= buffer_.size()) return false;
      uint8_t d = buffer_[pos++];
      len += (d & 127) * mult;
      mult *= 128;
      if (!(d & 0x80)) break;
    }
    return buffer_.size() >= pos + len;
  };
  return platform::RunLoop::current().runUntil(
             [&] {
               uint8_t chunk[65536];
               for (;;) {
                 ssize_t n = ::recv(client_, chunk, sizeof chunk, 0);
                 if (n > 0)
                   buffer_.insert(buffer_.end(), chunk, chunk + n);
                 else {
                   if (n == 0) eof_ = true;
                   break;
                 }
               }
               // End of file also stops the wait, and the final whole() then decides: a frame sent
               // just before the close still counts.
               return whole() || eof_;
             },
             timeout) &&
         whole();
}

std::shared_ptr<KZMQTTMessage> FakeBroker::receive(double timeout) {
  if (client_ < 0 || !fill(timeout)) return nullptr;
  // No bounds checks are needed here, because fill has returned true only for a complete frame.
  size_t len = 0, mult = 1, pos = 1;
  for (;;) {
    uint8_t d = buffer_[pos++];
    len += (d & 127) * mult;
    mult *= 128;
    if (!(d & 0x80)) break;
  }
  platform::Bytes frame(buffer_.begin(), buffer_.begin() + ptrdiff_t(pos + len));
  // Bytes of later frames stay buffered for the next call.
  buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(pos + len));
  return KZMQTTMessage::messageFromData(frame);
}

std::shared_ptr<KZMQTTMessage> FakeBroker::expect(uint8_t type, double timeout) {
  for (;;) {
    auto m = receive(timeout);
    if (!m) return nullptr;
    // A skipped ping starts the timeout afresh. A packet of another type gives nullptr and is used
    // up.
    if (m->type == KZMQTTPingreq && type != KZMQTTPingreq) continue;
    return m->type == type ? m : nullptr;
  }
}

void FakeBroker::send(const platform::Bytes& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would kill the test process. When the send buffer is full, the run loop turns so that a
    // client on this thread can read.
    ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0)
      sent += size_t(n);
    else if (n < 0 && errno != EAGAIN)
      return;
    else
      platform::RunLoop::current().runOnce(0.01);
  }
}

void FakeBroker::sendByteByByte(const KZMQTTMessage& message) {
  for (uint8_t b : message.wireFormat()) {
    send(platform::Bytes{b});
    // Gives a session on this thread the chance to meet the frame half-finished.
    platform::RunLoop::current().runOnce(0);
  }
}

void FakeBroker::connack(uint8_t returnCode, bool sessionPresent) {
  // Packet type, remaining length 2, session flag, return code: connack(0, true) sends 20 02 01
  // 00.
  send(platform::Bytes{0x20, 0x02, uint8_t(sessionPresent ? 1 : 0), returnCode});
}

void FakeBroker::closeClient() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
}

bool FakeBroker::clientClosed(double timeout) {
  return platform::RunLoop::current().runUntil(
      [&] {
        uint8_t chunk[4096];
        ssize_t n = ::recv(client_, chunk, sizeof chunk, 0);
        // Data that arrives before the close is kept, so receive can still return it afterwards.
        if (n > 0) buffer_.insert(buffer_.end(), chunk, chunk + n);
        return n == 0;
      },
      timeout);
}

}  // namespace kztest
