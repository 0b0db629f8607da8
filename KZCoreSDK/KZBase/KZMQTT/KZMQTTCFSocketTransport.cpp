/*
 * Runs one MQTT connection over a socket as a pair of streams, with an encoder for output and a
 * decoder for input. open() creates the streams, applies TLS if wanted and wires both halves to a
 * Relay, which turns their reports into transport states and delegate calls. Each report is taken
 * from one half, so the delegate does not hear it twice: opening and errors come from the encoder,
 * data and the close from the decoder.
 */
#include "KZMQTTCFSocketTransport.h"

#include "KZMQTTCFSocketDecoder.h"
#include "KZMQTTCFSocketEncoder.h"
#include "KZMQTTSessionErrors.h"
#include "platform/RunLoop.h"

using platform::Bytes;

// The encoder's and decoder's delegate: forwards their reports to the transport's delegate
// as the transport's own states and calls.
class KZMQTTCFSocketTransport::Relay final : public KZMQTTCFSocketEncoderDelegate,
                                             public KZMQTTCFSocketDecoderDelegate {
 public:
  explicit Relay(KZMQTTCFSocketTransport* t) : transport(t) {}
  // Not owned. The transport's destructor sets it to null, and each forwarding method checks it
  // before use.
  KZMQTTCFSocketTransport* transport;

  std::shared_ptr<KZMQTTTransportDelegate> target() { return transport ? transport->delegate.lock() : nullptr; }
  // Keeps a shared transport alive through a report that may drop the last reference to it.
  std::shared_ptr<KZMQTTTransport> keep() { return transport ? transport->weak_from_this().lock() : nullptr; }

  void encoderDidOpen(KZMQTTCFSocketEncoder&) override {
    // Taken before the delegate is called, since the delegate may release the transport while this
    // method still runs.
    auto k = keep();
    if (!transport) return;
    transport->state = KZMQTTTransportOpen;
    if (auto d = target()) d->transportDidOpen(*transport);
  }
  void encoderDidFailWithError(KZMQTTCFSocketEncoder& e, const std::optional<platform::Error>&) override {
    auto k = keep();
    if (!transport) return;
    transport->state = KZMQTTTransportClosing;
    // A copy, so the delegate gets a value that stays valid if it closes or replaces the encoder
    // during the call.
    auto error = e.error;
    if (auto d = target()) d->transportDidFailWithError(*transport, error);
  }
  void encoderDidClose(KZMQTTCFSocketEncoder&) override {}
  void decoderDidOpen(KZMQTTCFSocketDecoder&) override {}
  void decoderDidReceiveMessage(KZMQTTCFSocketDecoder&, const Bytes& data) override {
    auto k = keep();
    if (!transport) return;
    if (auto d = target()) d->transportDidReceiveMessage(*transport, data);
  }
  void decoderDidFailWithError(KZMQTTCFSocketDecoder&, const std::optional<platform::Error>&) override {}
  void decoderDidClose(KZMQTTCFSocketDecoder&) override {
    auto k = keep();
    if (!transport) return;
    transport->state = KZMQTTTransportClosed;
    if (auto d = target()) d->transportDidClose(*transport);
  }
};

KZMQTTCFSocketTransport::KZMQTTCFSocketTransport() : relay_(std::make_shared<Relay>(this)) {}

KZMQTTCFSocketTransport::~KZMQTTCFSocketTransport() {
  // The encoder and decoder are shared and may outlive the transport, so the links back to it are
  // cut here.
  relay_->transport = nullptr;
  if (encoder) encoder->delegate = nullptr;
  if (decoder) decoder->delegate = nullptr;
}

platform::TLSSettings KZMQTTCFSocketTransport::tlsSettings() const {
  platform::TLSSettings settings;
  // The host connected to is also the name given for checking the server's certificate.
  settings.peerName = host;
  settings.validatesCertificateChain = true;
  settings.caFile = caFile;
  settings.clientIdentity = certificates;
  return settings;
}

std::shared_ptr<KZMQTTCFSocketEncoder> KZMQTTCFSocketTransport::makeEncoder() {
  return std::make_shared<KZMQTTCFSocketEncoder>();
}
std::shared_ptr<KZMQTTCFSocketDecoder> KZMQTTCFSocketTransport::makeDecoder() {
  return std::make_shared<KZMQTTCFSocketDecoder>();
}

void KZMQTTCFSocketTransport::open() {
  state = KZMQTTTransportOpening;
  std::shared_ptr<platform::InputStream> input;
  std::shared_ptr<platform::OutputStream> output;
  platform::createStreamPairToHost(host, port, input, output);

  if (tls) {
    platform::TLSSettings settings = tlsSettings();
    // Both streams are asked before either result is tested, and this happens before they are
    // opened, so the connection does not start without the settings.
    bool inputTaken = input->setTLSSettings(settings);
    bool outputTaken = output->setTLSSettings(settings);
    if (!inputTaken || !outputTaken) {
      // If both streams refuse, the message names the output stream.
      auto error = KZMQTTSessionError(KZMQTTErrorTLSSettingsRefused, outputTaken ? "Fail to init ssl input stream!"
                                                                                 : "Fail to init ssl output stream!");
      // Holds a shared transport until return, as the delegate may drop its last reference on this
      // failure.
      auto keep = weak_from_this().lock();
      close();
      if (auto d = delegate.lock()) d->transportDidFailWithError(*this, error);
      return;
    }
  }

  // On a reopen the former encoder may still report; without its delegate it cannot change the
  // state of the new connection.
  if (encoder) encoder->delegate = nullptr;
  encoder = makeEncoder();
  encoder->stream = output;
  encoder->runLoop = runLoop;
  encoder->runLoopMode = runLoopMode;
  encoder->delegate = relay_.get();
  if (voip) output->setVoIPServiceType(true);

  if (decoder) decoder->delegate = nullptr;
  decoder = makeDecoder();
  decoder->stream = input;
  decoder->runLoop = runLoop;
  decoder->runLoopMode = runLoopMode;
  decoder->delegate = relay_.get();

  // Opened last, once streams, run loops and delegates of both halves are set, because events may
  // follow from here on.
  encoder->open();
  decoder->open();
}

// False before the first open() has made an encoder, and also while the encoder is not Ready; such
// data is not buffered, so the caller has to send it again.
bool KZMQTTCFSocketTransport::send(const Bytes& data) { return encoder ? encoder->send(&data) : false; }

void KZMQTTCFSocketTransport::close() {
  // The state stays at Closing when this returns; Closed is set when the decoder reports the end
  // of the stream.
  state = KZMQTTTransportClosing;
  if (encoder) {
    // Closing comes before the delegate is cleared, and it also takes the encoder off its stream
    // and run loop.
    encoder->close();
    encoder->delegate = nullptr;
  }
  if (decoder) {
    decoder->close();
    decoder->delegate = nullptr;
  }
}

KZMQTTClientCertificates KZMQTTCFSocketTransport::clientCertsFromP12(const std::optional<std::string>& path,
                                                                     const std::optional<std::string>& passphrase) {
  // Both values must be present. An empty passphrase counts as present and is passed on, while an
  // absent one gives no identity.
  if (!path || !passphrase) return nullptr;
  return platform::TLSIdentity::fromPKCS12(*path, *passphrase);
}
