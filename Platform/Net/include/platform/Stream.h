#pragma once
// Byte streams scheduled on a run loop: a socket stream pair to a host and port (optionally
// TLS), and an input stream over bytes in memory. Events reach the stream's delegate on the
// run loop the stream is scheduled on.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Error.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class RunLoop;

enum StreamEvent : uint32_t {
  StreamEventNone = 0,
  StreamEventOpenCompleted = 1,
  StreamEventHasBytesAvailable = 2,
  StreamEventHasSpaceAvailable = 4,
  StreamEventErrorOccurred = 8,
  StreamEventEndEncountered = 16,
};

enum class StreamStatus { NotOpen, Opening, Open, AtEnd, Closed, Error };

class Stream;

class StreamDelegate {
 public:
  virtual ~StreamDelegate() = default;
  virtual void streamHandleEvent(Stream& stream, StreamEvent event) = 0;
};

// A client identity for TLS: certificate and private key (DER), plus any chain certificates.
struct TLSIdentity {
  Bytes certificateDER;
  Bytes privateKeyDER;
  std::vector<Bytes> chainDER;
  // Imports a PKCS#12 file; nullptr when it cannot be read or decrypted or holds no identity.
  static std::shared_ptr<TLSIdentity> fromPKCS12(const std::string& path, const std::string& passphrase);
};

struct TLSSettings {
  // Server name sent as SNI and, when the chain is validated, checked against the certificate
  // (host name or IP address).
  std::string peerName;
  // Off: the stream accepts any chain and leaves the decision to whoever reads peerTrust().
  bool validatesCertificateChain = true;
  // Trust anchors (PEM file). Unset: the KZ_CA_FILE setting.
  std::optional<std::string> caFile;
  std::shared_ptr<const TLSIdentity> clientIdentity;
};

// What the TLS handshake produced: the presented chain, leaf first, and the anchors the
// connection was configured with.
struct PeerTrust {
  std::vector<Bytes> chainDER;
  std::optional<std::string> caFile;
};

class SocketConnection;

class Stream {
 public:
  virtual ~Stream() = default;
  void setDelegate(StreamDelegate* delegate) { delegate_ = delegate; }
  StreamDelegate* delegate() const { return delegate_; }

  virtual void scheduleInRunLoop(RunLoop& loop, const std::string& mode) = 0;
  virtual void removeFromRunLoop(RunLoop& loop, const std::string& mode) = 0;
  virtual void open() = 0;
  virtual void close() = 0;
  StreamStatus status() const { return status_; }
  const std::optional<Error>& streamError() const { return error_; }

  // TLS for a socket stream pair; false when refused (already open, not a socket, bad identity).
  virtual bool setTLSSettings(const TLSSettings&) { return false; }
  virtual std::optional<PeerTrust> peerTrust() const { return std::nullopt; }
  // Marks the socket for interactive traffic (the phone's VoIP service type).
  virtual void setVoIPServiceType(bool) {}

  // Used by the implementation to deliver events.
  void deliver(StreamEvent event);

 protected:
  StreamDelegate* delegate_ = nullptr;
  StreamStatus status_ = StreamStatus::NotOpen;
  std::optional<Error> error_;
};

class InputStream : public Stream {
 public:
  // Reads at most maxLength bytes: >0 bytes read, 0 when none are ready or at the end, -1 on error.
  virtual int64_t read(uint8_t* buffer, size_t maxLength) = 0;
  virtual bool hasBytesAvailable() const = 0;

  // An input stream over bytes in memory: reports bytes available while unread bytes remain,
  // then the end.
  static std::shared_ptr<InputStream> withData(Bytes data);
};

class OutputStream : public Stream {
 public:
  // Writes what the socket takes now: >=0 bytes written, -1 on error.
  virtual int64_t write(const uint8_t* buffer, size_t length) = 0;
  virtual bool hasSpaceAvailable() const = 0;
};

// A connected pair to host:port, not yet open; opening either stream starts the connection.
void createStreamPairToHost(const std::string& host, uint16_t port, std::shared_ptr<InputStream>& input,
                            std::shared_ptr<OutputStream>& output);

// Error domains and codes the streams report with, numbered as the phone platform numbers them,
// since hosts and the MQTT layer compare against those numbers.
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";  // code: the errno value
inline constexpr const char* kStreamSSLErrorDomain = "kCFStreamErrorDomainSSL";
inline constexpr int64_t kStreamSSLErrorClosedAbort = -9806;       // the TLS handshake failed
inline constexpr int64_t kStreamSSLErrorCertChainInvalid = -9807;  // the server's chain or name is not trusted
inline constexpr const char* kCFNetworkErrorDomain = "kCFErrorDomainCFNetwork";
inline constexpr int64_t kCFHostErrorUnknown = 2;  // the host name could not be resolved (text: the resolver's)

}  // namespace platform

KZ_API_END
