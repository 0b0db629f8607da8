// A socket stream pair: one non-blocking TCP connection (optionally TLS) read by an input
// stream and written by an output stream, both served by one descriptor source on the run
// loop they are scheduled on. SSL calls are serialised by the connection's lock, so one TLS
// connection is only ever touched by one thread at a time.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "HostResolver.h"
#include "platform/Directories.h"
#include "platform/ErrnoText.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"
#include "platform/Stream.h"

namespace platform {

namespace {

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE when the peer has gone and
// would kill the host application; the kit must not change the host's signal disposition. Our
// BIO is OpenSSL's socket BIO with its writes made by send(MSG_NOSIGNAL): every byte an SSL call
// writes (records, alerts, close_notify, key updates during a read) goes through it, and no
// call needs the thread's signal mask changed around it.
int sendWithoutSigpipe(BIO* bio, const char* data, int length) {
  int fd = -1;
  BIO_get_fd(bio, &fd);
  errno = 0;
  const ssize_t n = ::send(fd, data, size_t(length < 0 ? 0 : length), MSG_NOSIGNAL);
  BIO_clear_retry_flags(bio);
  if (n <= 0 && BIO_sock_should_retry(int(n))) BIO_set_retry_write(bio);
  return int(n);
}

const BIO_METHOD* socketMethodWithoutSigpipe() {
  static const BIO_METHOD* method = []() -> const BIO_METHOD* {
    const BIO_METHOD* base = BIO_s_socket();
    BIO_METHOD* m =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket, no SIGPIPE");
    if (!m) return nullptr;
    BIO_meth_set_write(m, sendWithoutSigpipe);
    BIO_meth_set_read(m, BIO_meth_get_read(base));
    BIO_meth_set_puts(m, BIO_meth_get_puts(base));
    BIO_meth_set_gets(m, BIO_meth_get_gets(base));
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(m, BIO_meth_get_create(base));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
    BIO_meth_set_callback_ctrl(m, BIO_meth_get_callback_ctrl(base));
    return m;
  }();
  return method;
}

Error posixError(int code) { return Error(kPOSIXErrorDomain, code, {{kLocalizedDescriptionKey, errnoText(code)}}); }

Error sslError(int64_t code, const std::string& text) {
  return Error(kStreamSSLErrorDomain, code, {{kLocalizedDescriptionKey, text}});
}

bool isIPAddress(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using SslHandle = std::unique_ptr<SSL, SslDeleter>;
using SslContextHandle = std::unique_ptr<SSL_CTX, SslDeleter>;
using X509Handle = std::unique_ptr<X509, SslDeleter>;
using KeyHandle = std::unique_ptr<EVP_PKEY, SslDeleter>;

X509Handle readCertificate(const Bytes& der) {
  const unsigned char* p = der.data();
  return X509Handle(d2i_X509(nullptr, &p, long(der.size())));
}
KeyHandle readPrivateKey(const Bytes& der) {
  const unsigned char* p = der.data();
  return KeyHandle(d2i_AutoPrivateKey(nullptr, &p, long(der.size())));
}

// One TLS context per set of trust anchors, shared by every connection that uses them: parsing
// the CA file is most of what a context costs, and the broker link reconnects with the same one
// again and again. The file is read for each connection and its contents are part of the key, so
// a CA file rewritten in place is trusted as it now reads. Each SSL holds a reference to its
// context, so a context dropped from the cache lives on until its last connection ends.
class TLSContextCache {
 public:
  static TLSContextCache& shared() {
    static auto* cache = new TLSContextCache();
    return *cache;
  }

  SSL_CTX* context(const std::string& caFile) {
    // Read without blocking (a FIFO there would hang this run loop for good) and within a bound;
    // a file that cannot be read leaves the context without anchors, so nothing verifies.
    std::string anchors = caFile.empty() ? std::string() : readFile(caFile, kAnchorsLimit).value_or(std::string());
    std::string key = caFile + '\0' + anchors;
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
      if (entry.key == key) {
        entry.lastUse = ++uses_;
        return entry.context.get();
      }
    }
    SslContextHandle context(SSL_CTX_new(TLS_client_method()));
    if (!context) return nullptr;
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    addAnchors(context.get(), anchors);
    if (entries_.size() >= kCapacity) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->lastUse < oldest->lastUse) oldest = it;
      entries_.erase(oldest);
    }
    entries_.push_back({std::move(key), std::move(context), ++uses_});
    return entries_.back().context.get();
  }

 private:
  static constexpr size_t kCapacity = 8;
  static constexpr size_t kAnchorsLimit = 16u * 1024 * 1024;  // a full system bundle is ~200 KiB
  struct Entry {
    std::string key;
    SslContextHandle context;
    uint64_t lastUse;
  };

  // The certificates and revocation lists of a PEM text, as a CA file names them.
  static void addAnchors(SSL_CTX* context, const std::string& pem) {
    if (pem.empty()) return;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())), &BIO_free);
    STACK_OF(X509_INFO)* items = bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!items) return;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (int i = 0; i < sk_X509_INFO_num(items); ++i) {
      X509_INFO* item = sk_X509_INFO_value(items, i);
      if (item->x509) X509_STORE_add_cert(store, item->x509);
      if (item->crl) X509_STORE_add_crl(store, item->crl);
    }
    sk_X509_INFO_pop_free(items, X509_INFO_free);
    ERR_clear_error();
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t uses_ = 0;
};

}  // namespace

class SocketInputStream;
class SocketOutputStream;

class SocketConnection : public std::enable_shared_from_this<SocketConnection> {
 public:
  SocketConnection(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}
  ~SocketConnection() { shutdown(); }

  void attach(const std::shared_ptr<SocketInputStream>& in, const std::shared_ptr<SocketOutputStream>& out) {
    input_ = in;
    output_ = out;
  }
  void schedule(RunLoop& loop) {
    std::lock_guard lock(mutex_);
    if (!loop_) setLoop(loop);
  }
  void unschedule(RunLoop& loop) {
    std::lock_guard lock(mutex_);
    if (loop_ == &loop && !inputOpen_ && !outputOpen_) loop_ = nullptr, loopRef_.reset();
  }
  bool setTLS(const TLSSettings& settings) {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Idle) return false;
    if (settings.clientIdentity) {
      // Refuse an identity whose key cannot be read now rather than fail in the handshake.
      if (!readPrivateKey(settings.clientIdentity->privateKeyDER)) return false;
    }
    tls_ = settings;
    return true;
  }
  void setVoIP(bool on) { voip_ = on; }

  void open(bool input);
  void closeSide(bool input);
  int64_t read(uint8_t* buffer, size_t max);
  int64_t write(const uint8_t* buffer, size_t length);
  bool isOpen() const { return phase_ == Phase::Open; }
  std::optional<PeerTrust> peerTrust() const;

 private:
  enum class Phase { Idle, Resolving, Connecting, Handshaking, Open, Failed, Closed };

  void startConnect();
  void connectTo(HostResolution resolution);
  void startTLS();
  bool tryNextAddress();
  void handle(uint32_t events);
  void continueHandshake();
  void becomeOpen();
  void fail(const Error& error);
  void updateInterest();
  void postEvent(bool toInput, StreamEvent event);
  void shutdown();

  std::string host_;
  uint16_t port_;
  std::optional<TLSSettings> tls_;
  bool voip_ = false;

  mutable std::recursive_mutex mutex_;
  Phase phase_ = Phase::Idle;
  int fd_ = -1;
  SslHandle ssl_;
  AddressList addresses_;
  addrinfo* nextAddress_ = nullptr;  // within addresses_
  RunLoop* loop_ = nullptr;
  // The loop may belong to a thread that has ended (a session destroyed after its thread):
  // its sources are gone with it, so nothing may be removed from it.
  std::weak_ptr<RunLoop> loopRef_;
  void setLoop(RunLoop& loop) {
    loop_ = &loop;
    loopRef_ = loop.weak_from_this();
  }
  bool loopAlive() const { return loop_ && !loopRef_.expired(); }
  uint64_t source_ = 0;
  uint32_t interest_ = 0;
  bool inputOpen_ = false, outputOpen_ = false;
  bool inputPaused_ = false;  // the reader did not read on the last report
  bool readSinceReport_ = false;
  bool wantsRoom_ = false;  // the writer is waiting for room
  bool sslWriteWantsRead_ = false;
  std::weak_ptr<SocketInputStream> input_;
  std::weak_ptr<SocketOutputStream> output_;
};

class SocketInputStream final : public InputStream {
 public:
  explicit SocketInputStream(std::shared_ptr<SocketConnection> c) : connection_(std::move(c)) {}
  ~SocketInputStream() override { connection_->closeSide(true); }
  void scheduleInRunLoop(RunLoop& loop, const std::string&) override { connection_->schedule(loop); }
  void removeFromRunLoop(RunLoop& loop, const std::string&) override { connection_->unschedule(loop); }
  void open() override {
    if (status_ != StreamStatus::NotOpen) return;
    status_ = StreamStatus::Opening;
    connection_->open(true);
  }
  void close() override {
    if (status_ == StreamStatus::Closed) return;
    status_ = StreamStatus::Closed;
    connection_->closeSide(true);
  }
  int64_t read(uint8_t* buffer, size_t maxLength) override { return connection_->read(buffer, maxLength); }
  bool hasBytesAvailable() const override { return connection_->isOpen(); }
  bool setTLSSettings(const TLSSettings& s) override { return connection_->setTLS(s); }
  std::optional<PeerTrust> peerTrust() const override { return connection_->peerTrust(); }
  void setVoIPServiceType(bool on) override { connection_->setVoIP(on); }
  void setStatus(StreamStatus s, std::optional<Error> e = std::nullopt) {
    if (status_ == StreamStatus::Closed) return;
    status_ = s;
    if (e) error_ = e;
  }

 private:
  std::shared_ptr<SocketConnection> connection_;
};

class SocketOutputStream final : public OutputStream {
 public:
  explicit SocketOutputStream(std::shared_ptr<SocketConnection> c) : connection_(std::move(c)) {}
  ~SocketOutputStream() override { connection_->closeSide(false); }
  void scheduleInRunLoop(RunLoop& loop, const std::string&) override { connection_->schedule(loop); }
  void removeFromRunLoop(RunLoop& loop, const std::string&) override { connection_->unschedule(loop); }
  void open() override {
    if (status_ != StreamStatus::NotOpen) return;
    status_ = StreamStatus::Opening;
    connection_->open(false);
  }
  void close() override {
    if (status_ == StreamStatus::Closed) return;
    status_ = StreamStatus::Closed;
    connection_->closeSide(false);
  }
  int64_t write(const uint8_t* buffer, size_t length) override { return connection_->write(buffer, length); }
  bool hasSpaceAvailable() const override { return connection_->isOpen(); }
  bool setTLSSettings(const TLSSettings& s) override { return connection_->setTLS(s); }
  std::optional<PeerTrust> peerTrust() const override { return connection_->peerTrust(); }
  void setVoIPServiceType(bool on) override { connection_->setVoIP(on); }
  void setStatus(StreamStatus s, std::optional<Error> e = std::nullopt) {
    if (status_ == StreamStatus::Closed) return;
    status_ = s;
    if (e) error_ = e;
  }

 private:
  std::shared_ptr<SocketConnection> connection_;
};

void SocketConnection::open(bool input) {
  std::lock_guard lock(mutex_);
  (input ? inputOpen_ : outputOpen_) = true;
  if (phase_ == Phase::Idle) {
    startConnect();
  } else if (phase_ == Phase::Open) {
    // The other side opened earlier: this one is open at once.
    postEvent(input, StreamEventOpenCompleted);
    if (!input) postEvent(false, StreamEventHasSpaceAvailable);
  }
}

void SocketConnection::startConnect() {
  if (!loop_) setLoop(RunLoop::current());
  phase_ = Phase::Resolving;
  std::string service = std::to_string(port_);
  std::weak_ptr<SocketConnection> weak = weak_from_this();
  auto connect = [weak](HostResolution resolution) {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      self->connectTo(std::move(resolution));
    }
  };
  if (auto numeric = resolveNumericHost(host_, service)) {
    // Reported from the loop, as a look-up's answer is: open() never reports from inside itself.
    auto answer = std::make_shared<HostResolution>(std::move(*numeric));
    loop_->post([connect, answer] { connect(std::move(*answer)); });
    return;
  }
  // A name server that answers slowly or not at all must not hold up the loop, which serves every
  // other connection and timer of its thread meanwhile.
  resolveHostAsync(host_, service, loopRef_, connect);
}

void SocketConnection::connectTo(HostResolution resolution) {
  if (phase_ != Phase::Resolving) return;  // closed while the name was being looked up
  if (resolution.status != 0) {
    fail(Error(kCFNetworkErrorDomain, kCFHostErrorUnknown,
               {{kLocalizedDescriptionKey, gai_strerror(resolution.status)}}));
    return;
  }
  phase_ = Phase::Connecting;
  addresses_ = std::move(resolution.addresses);
  nextAddress_ = addresses_.get();
  if (!tryNextAddress()) fail(posixError(errno ? errno : ECONNREFUSED));
}

bool SocketConnection::tryNextAddress() {
  if (source_) {
    loop_->removeSource(source_);
    source_ = 0;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  int lastError = ECONNREFUSED;
  for (; nextAddress_; nextAddress_ = nextAddress_->ai_next) {
    int fd = ::socket(nextAddress_->ai_family, nextAddress_->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      nextAddress_->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (voip_) {
      int tos = 0xB8;  // expedited forwarding, as interactive traffic is marked
      ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    }
    int rc = ::connect(fd, nextAddress_->ai_addr, nextAddress_->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
      lastError = errno;
      ::close(fd);
      continue;
    }
    nextAddress_ = nextAddress_->ai_next;
    fd_ = fd;
    std::weak_ptr<SocketConnection> weak = weak_from_this();
    interest_ = EPOLLOUT;
    source_ = loop_->addSource(fd_, interest_, [weak](uint32_t events) {
      if (auto self = weak.lock()) self->handle(events);
    });
    return true;
  }
  errno = lastError;
  return false;
}

void SocketConnection::handle(uint32_t events) {
  std::shared_ptr<SocketInputStream> in;
  std::shared_ptr<SocketOutputStream> out;
  {
    std::lock_guard lock(mutex_);
    switch (phase_) {
      case Phase::Connecting: {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0 && (events & (EPOLLERR | EPOLLHUP))) err = ECONNREFUSED;
        if (err) {
          if (!tryNextAddress()) fail(posixError(err));
          return;
        }
        if (tls_) {
          startTLS();
        } else {
          becomeOpen();
        }
        return;
      }
      case Phase::Handshaking: continueHandshake(); return;
      case Phase::Open: break;
      default: return;
    }
    if (events & EPOLLERR) {
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
      fail(posixError(err ? err : ECONNRESET));
      return;
    }
    in = inputOpen_ ? input_.lock() : nullptr;
    out = outputOpen_ ? output_.lock() : nullptr;
  }

  bool readable = events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP);
  bool writable = events & EPOLLOUT;
  if (sslWriteWantsRead_ && readable) writable = true;
  if (writable && out && wantsRoom_) {
    {
      std::lock_guard lock(mutex_);
      wantsRoom_ = false;
      sslWriteWantsRead_ = false;
      updateInterest();
    }
    out->deliver(StreamEventHasSpaceAvailable);
  }
  if (readable && in && in->status() == StreamStatus::Open) {
    readSinceReport_ = false;
    in->deliver(StreamEventHasBytesAvailable);
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Open) return;
    if (!readSinceReport_) {
      // Not read: stop reporting until the reader reads again, or the loop would spin.
      inputPaused_ = true;
      updateInterest();
    } else if (ssl_ && SSL_pending(ssl_.get()) > 0) {
      // Decrypted bytes wait inside the TLS layer; the socket will not report them.
      postEvent(true, StreamEventHasBytesAvailable);
    }
  }
}

void SocketConnection::startTLS() {
  phase_ = Phase::Handshaking;
  std::string caFile = tls_->caFile ? *tls_->caFile : Settings::shared().value("KZ_CA_FILE");
  SSL_CTX* context = TLSContextCache::shared().context(caFile);
  if (context) ssl_.reset(SSL_new(context));
  if (!ssl_) {
    fail(sslError(kStreamSSLErrorClosedAbort, "TLS could not be set up"));
    return;
  }
  SSL* ssl = ssl_.get();
  const BIO_METHOD* method = socketMethodWithoutSigpipe();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) {
    fail(sslError(kStreamSSLErrorClosedAbort, "TLS could not be set up"));
    return;
  }
  BIO_set_fd(bio, fd_, BIO_NOCLOSE);
  SSL_set_bio(ssl, bio, bio);  // the connection owns it from here
  SSL_set_connect_state(ssl);
  const std::string& name = tls_->peerName.empty() ? host_ : tls_->peerName;
  if (!isIPAddress(name)) SSL_set_tlsext_host_name(ssl, name.c_str());
  if (tls_->validatesCertificateChain) {
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (isIPAddress(name))
      X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    else
      SSL_set1_host(ssl, name.c_str());
  } else {
    SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
  }
  if (auto& id = tls_->clientIdentity) {
    // SSL_use_* and SSL_add1_chain_cert take references of their own.
    if (auto certificate = readCertificate(id->certificateDER)) SSL_use_certificate(ssl, certificate.get());
    if (auto key = readPrivateKey(id->privateKeyDER)) SSL_use_PrivateKey(ssl, key.get());
    for (auto& der : id->chainDER)
      if (auto extra = readCertificate(der)) SSL_add1_chain_cert(ssl, extra.get());
  }
  continueHandshake();
}

void SocketConnection::continueHandshake() {
  ERR_clear_error();
  int rc;
  rc = SSL_do_handshake(ssl_.get());
  if (rc == 1) {
    becomeOpen();
    return;
  }
  int err = SSL_get_error(ssl_.get(), rc);
  if (err == SSL_ERROR_WANT_READ) {
    interest_ = EPOLLIN;
    loop_->modifySource(source_, interest_);
  } else if (err == SSL_ERROR_WANT_WRITE) {
    interest_ = EPOLLIN | EPOLLOUT;
    loop_->modifySource(source_, interest_);
  } else {
    long verify = SSL_get_verify_result(ssl_.get());
    if (verify != X509_V_OK)
      fail(sslError(kStreamSSLErrorCertChainInvalid,
                    std::string("TLS server certificate not trusted: ") + X509_verify_cert_error_string(verify)));
    else {
      char text[256] = "TLS handshake failed";
      if (unsigned long e = ERR_peek_error()) ERR_error_string_n(e, text, sizeof text);
      fail(sslError(kStreamSSLErrorClosedAbort, text));
    }
  }
}

void SocketConnection::becomeOpen() {
  phase_ = Phase::Open;
  wantsRoom_ = false;
  updateInterest();
  if (auto in = input_.lock(); in && inputOpen_) in->setStatus(StreamStatus::Open);
  if (auto out = output_.lock(); out && outputOpen_) out->setStatus(StreamStatus::Open);
  if (inputOpen_) postEvent(true, StreamEventOpenCompleted);
  if (outputOpen_) {
    postEvent(false, StreamEventOpenCompleted);
    postEvent(false, StreamEventHasSpaceAvailable);
  }
}

void SocketConnection::fail(const Error& error) {
  if (phase_ == Phase::Failed || phase_ == Phase::Closed) return;
  phase_ = Phase::Failed;
  if (source_ && loopAlive()) {
    loop_->removeSource(source_);
    source_ = 0;
  }
  // One socket serves both streams: an error on it is an error of both, as the platform reports.
  if (auto in = input_.lock()) in->setStatus(StreamStatus::Error, error);
  if (auto out = output_.lock()) out->setStatus(StreamStatus::Error, error);
  if (inputOpen_) postEvent(true, StreamEventErrorOccurred);
  if (outputOpen_) postEvent(false, StreamEventErrorOccurred);
}

void SocketConnection::updateInterest() {
  if (!source_ || phase_ != Phase::Open) return;
  uint32_t want = 0;
  if (inputOpen_ && !inputPaused_) want |= EPOLLIN | EPOLLRDHUP;
  if (wantsRoom_) want |= sslWriteWantsRead_ ? EPOLLIN : EPOLLOUT;
  if (want != interest_) {
    interest_ = want;
    loop_->modifySource(source_, interest_);
  }
}

void SocketConnection::postEvent(bool toInput, StreamEvent event) {
  if (!loopAlive()) return;
  std::weak_ptr<SocketConnection> weak = weak_from_this();
  loop_->post([weak, toInput, event] {
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<Stream> stream;
    if (toInput) {
      auto in = self->input_.lock();
      if (in && self->inputOpen_) stream = in;
    } else {
      auto out = self->output_.lock();
      if (out && self->outputOpen_) stream = out;
    }
    if (!stream || stream->status() == StreamStatus::Closed) return;
    if (event == StreamEventHasBytesAvailable && stream->status() != StreamStatus::Open) return;
    if (toInput && event == StreamEventHasBytesAvailable) self->readSinceReport_ = true;
    stream->deliver(event);
  });
}

int64_t SocketConnection::read(uint8_t* buffer, size_t max) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::Open) return phase_ == Phase::Failed ? -1 : 0;
  readSinceReport_ = true;
  if (inputPaused_) {
    inputPaused_ = false;
    updateInterest();
  }
  if (max == 0) return 0;
  ssize_t n;
  int err = 0;
  if (ssl_) {
    ERR_clear_error();
    n = SSL_read(ssl_.get(), buffer, int(std::min<size_t>(max, 1 << 30)));
    if (n <= 0) {
      int e = SSL_get_error(ssl_.get(), int(n));
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
      if (e == SSL_ERROR_ZERO_RETURN)
        n = 0;
      else if (e == SSL_ERROR_SYSCALL && errno)
        n = -1, err = errno;
      else if (e == SSL_ERROR_SYSCALL)
        n = 0;
      else
        n = -1, err = ECONNRESET;
    }
  } else {
    n = ::recv(fd_, buffer, max, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
      err = errno;
    }
  }
  if (n > 0) return n;
  if (n == 0) {
    // The peer ended the connection.
    if (auto in = input_.lock()) in->setStatus(StreamStatus::AtEnd);
    inputPaused_ = true;
    updateInterest();
    postEvent(true, StreamEventEndEncountered);
    return 0;
  }
  fail(posixError(err ? err : ECONNRESET));
  return -1;
}

int64_t SocketConnection::write(const uint8_t* buffer, size_t length) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::Open) return -1;
  if (length == 0) return 0;
  ssize_t n;
  if (ssl_) {
    ERR_clear_error();
    n = SSL_write(ssl_.get(), buffer, int(std::min<size_t>(length, 1 << 30)));
    if (n <= 0) {
      int e = SSL_get_error(ssl_.get(), int(n));
      if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
        wantsRoom_ = true;
        sslWriteWantsRead_ = e == SSL_ERROR_WANT_READ;
        updateInterest();
        return 0;
      }
      fail(posixError(errno ? errno : EPIPE));
      return -1;
    }
  } else {
    n = ::send(fd_, buffer, length, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        n = 0;
      else {
        fail(posixError(errno));
        return -1;
      }
    }
  }
  if (size_t(n) < length) {
    wantsRoom_ = true;
    updateInterest();
  }
  return n;
}

std::optional<PeerTrust> SocketConnection::peerTrust() const {
  std::lock_guard lock(mutex_);
  if (!ssl_ || phase_ != Phase::Open) return std::nullopt;
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl_.get());
  if (!chain) return std::nullopt;
  PeerTrust trust;
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    unsigned char* out = nullptr;
    int n = i2d_X509(sk_X509_value(chain, i), &out);
    if (n > 0) trust.chainDER.emplace_back(out, out + n);
    OPENSSL_free(out);
  }
  trust.caFile = tls_ && tls_->caFile ? tls_->caFile : Settings::shared().get("KZ_CA_FILE");
  return trust;
}

void SocketConnection::closeSide(bool input) {
  std::lock_guard lock(mutex_);
  (input ? inputOpen_ : outputOpen_) = false;
  if (input) {
    inputPaused_ = true;
    updateInterest();
  }
  if (!inputOpen_ && !outputOpen_ && phase_ != Phase::Idle) shutdown();
}

void SocketConnection::shutdown() {
  std::lock_guard lock(mutex_);
  if (source_ && loopAlive()) loop_->removeSource(source_);
  source_ = 0;
  if (ssl_ && phase_ == Phase::Open) SSL_shutdown(ssl_.get());  // close_notify: sent without SIGPIPE too
  ssl_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  nextAddress_ = nullptr;
  addresses_.reset();
  phase_ = Phase::Closed;
}

void createStreamPairToHost(const std::string& host, uint16_t port, std::shared_ptr<InputStream>& input,
                            std::shared_ptr<OutputStream>& output) {
  auto connection = std::make_shared<SocketConnection>(host, port);
  auto in = std::make_shared<SocketInputStream>(connection);
  auto out = std::make_shared<SocketOutputStream>(connection);
  connection->attach(in, out);
  input = in;
  output = out;
}

}  // namespace platform
