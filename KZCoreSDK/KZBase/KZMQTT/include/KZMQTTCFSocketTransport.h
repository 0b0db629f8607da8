#pragma once
// The working transport: one TCP connection, optionally TLS, from a pair of socket streams.
// Its encoder writes, its decoder reads; the open report comes from the output side (its
// first room to write, after the handshake), failures from the output side, and the end of
// the connection from the input side.
#include <memory>
#include <optional>
#include <string>

#include "KZMQTTTransport.h"
#include "platform/Stream.h"

#include "platform/Export.h"

KZ_API_BEGIN

class KZMQTTCFSocketEncoder;
class KZMQTTCFSocketDecoder;

// A client identity for TLS, as clientCertsFromP12() returns it.
using KZMQTTClientCertificates = std::shared_ptr<const platform::TLSIdentity>;

class KZMQTTCFSocketTransport : public KZMQTTTransport {
 public:
  KZMQTTCFSocketTransport();
  ~KZMQTTCFSocketTransport() override;

  void open() override;
  bool send(const platform::Bytes& data) override;
  void close() override;

  static KZMQTTClientCertificates clientCertsFromP12(const std::optional<std::string>& path,
                                                     const std::optional<std::string>& passphrase);

  std::string host = "localhost";
  uint16_t port = 1883;
  bool tls = false;
  bool voip = false;
  KZMQTTClientCertificates certificates;
  // Trust anchors for the server's chain (PEM); unset: the KZ_CA_FILE setting.
  std::optional<std::string> caFile;
  std::shared_ptr<KZMQTTCFSocketEncoder> encoder;
  std::shared_ptr<KZMQTTCFSocketDecoder> decoder;

 protected:
  // The TLS settings this transport applies; the policy transport switches chain validation off.
  virtual platform::TLSSettings tlsSettings() const;
  // Makes the encoder and decoder for a new connection.
  virtual std::shared_ptr<KZMQTTCFSocketEncoder> makeEncoder();
  virtual std::shared_ptr<KZMQTTCFSocketDecoder> makeDecoder();

  class Relay;
  std::shared_ptr<Relay> relay_;
};

KZ_API_END
