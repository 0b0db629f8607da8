/*
 * Plays the device over UDP from one thread: run waits on the soft-AP socket, the CoAP socket and
 * an eventfd through which stop wakes it, and handles each datagram to the end before the next. In
 * the soft-AP exchange the clear key request must come first, as it sets the secret_ that
 * encrypted messages need. Scripted answers are built by the datagram methods and sent in order.
 * keys_ and secret_ stay on that thread and need no lock, while mutex_ guards record_ and
 * settingsHandler_, which other threads reach.
 */
#include "WifiDevice.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kzsim {
namespace {

const uint8_t kIv[16] = {'r', 't', 'z', 'q', 'x', 'w', 's', 'v', 'u', 'y', 'r', 'q', 't', 'z', 'w', 'x'};

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Takes over the object and frees it, so callers must not touch it afterwards; a failed print
// gives an empty text.
std::string jsonText(cJSON* object) {
  char* printed = cJSON_PrintUnformatted(object);
  std::string text = printed ? printed : "";
  cJSON_free(printed);
  cJSON_Delete(object);
  return text;
}

int bindUdp(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

WifiDevice::WifiDevice(DeviceIdentity identity, WifiBehaviour behaviour)
    : identity_(std::move(identity)), behaviour_(std::move(behaviour)) {}

WifiDevice::~WifiDevice() { stop(); }

// The descriptors are opened before the thread starts because run reads them without a lock. On
// failure stop closes whichever did open. Call stop before starting again: assigning over a
// running std::thread ends the program.
bool WifiDevice::start() {
  softApFd_ = bindUdp(behaviour_.softApPort);
  coapFd_ = bindUdp(behaviour_.coapPort);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (softApFd_ < 0 || coapFd_ < 0 || stopFd_ < 0) {
    stop();
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

// May be called twice or after a failed start, but not from the settings handler, which runs on
// the very thread being joined.
void WifiDevice::stop() {
  if (thread_.joinable()) {
    // An eventfd takes an 8-byte count, and a non-zero one makes it readable for poll.
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  // Closed only after the join, so that run cannot poll a number the system has since given to
  // something else.
  for (int* fd : {&softApFd_, &coapFd_, &stopFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

WifiRecord WifiDevice::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

void WifiDevice::run() {
  for (;;) {
    pollfd fds[3] = {{stopFd_, POLLIN, 0}, {softApFd_, POLLIN, 0}, {coapFd_, POLLIN, 0}};
    // A signal can interrupt the wait; the loop then waits again.
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) onSoftAp();
    if (fds[2].revents & POLLIN) onCoap();
  }
}

void WifiDevice::sendTo(int fd, const Bytes& data, const void* address, unsigned addressLength) {
  ::sendto(fd, data.data(), data.size(), 0, static_cast<const sockaddr*>(address), addressLength);
}

void WifiDevice::onSoftAp() {
  uint8_t buffer[8192];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t n = ::recvfrom(softApFd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (n <= 0) return;
  const std::string text(reinterpret_cast<char*>(buffer), size_t(n));

  std::vector<Bytes> answers;
  std::optional<std::string> settings;  // a "ch_data" message, handed on once answered
  // Base64 text can start like a JSON number: only an object is the clear step-0 message.
  cJSON* clear = parseJson(text);
  if (!cJSON_IsObject(clear)) {
    cJSON_Delete(clear);
    clear = nullptr;
  }
  if (cJSON* message = clear) {
    // Step 0 comes in clear: {"type":"ch_pubk","pubkey":...}.
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(message, "type");
    const cJSON* pubkey = cJSON_GetObjectItemCaseSensitive(message, "pubkey");
    if (cJSON_IsString(type) && std::strcmp(type->valuestring, "ch_pubk") == 0 && cJSON_IsString(pubkey)) {
      const auto phoneKey = base64Decode(pubkey->valuestring);
      // Each request gets a fresh pair, so a repeated step 0 with a valid key also replaces the
      // secret, and later messages must use the new one.
      keys_ = makeKeyPair();
      // ecdh reads 64 bytes from a bare pointer, hence the size check.
      if (phoneKey && phoneKey->size() == 64 && keys_) secret_ = ecdh(*keys_, phoneKey->data());
      {
        std::lock_guard lock(mutex_);
        ++record_.publicKeyRequests;
      }
      auto script = behaviour_.publicKeyAnswers;
      if (script.empty()) script.push_back(PublicKeyAnswer::Correct);
      for (auto kind : script) answers.push_back(publicKeyDatagram(kind));
    }
    cJSON_Delete(message);
  } else if (secret_) {
    // Steps 1 and 2 come encrypted.
    const auto cipher = base64Decode(text);
    // AES-128 takes the first 16 bytes of the 32-byte secret as its key.
    const auto plain = cipher ? aesCbcDecrypt(secret_->data(), kIv, *cipher) : std::nullopt;
    if (!plain) return;
    const std::string json(plain->begin(), plain->end());
    cJSON* message = parseJson(json);
    // If the text did not parse, message is null; cJSON's lookups and type checks accept that, and
    // both branches are skipped.
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(message, "type");
    if (cJSON_IsString(type) && std::strcmp(type->valuestring, "ch_data") == 0) {
      {
        std::lock_guard lock(mutex_);
        record_.settingsJson = json;
      }
      settings = json;
      auto script = behaviour_.settingsAnswers;
      if (script.empty()) script.push_back(SettingsAnswer::Correct);
      for (auto kind : script) answers.push_back(settingsDatagram(kind));
    } else if (cJSON_IsString(type) && std::strcmp(type->valuestring, "end") == 0) {
      // "end" is only recorded: answers stays empty, so nothing is sent back.
      std::lock_guard lock(mutex_);
      record_.endReceived = true;
    }
    cJSON_Delete(message);
  }
  // Comes after the recording, so tests still see what arrived. It also skips the settings
  // handler.
  if (behaviour_.softApSilent) return;
  for (const auto& answer : answers) {
    // Sleeps on the only thread: with 3 answers at 200 ms each, scans and stop wait at least 600
    // ms.
    if (behaviour_.answerDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(behaviour_.answerDelayMs));
    sendTo(softApFd_, answer, &from, fromLength);
    if (behaviour_.duplicateAnswers) sendTo(softApFd_, answer, &from, fromLength);
  }
  if (settings) {
    std::function<void(const std::string&)> handler;
    {
      // Copied under the lock and called outside it, so the handler can call record or
      // setSettingsHandler without a deadlock.
      std::lock_guard lock(mutex_);
      handler = settingsHandler_;
    }
    if (handler) handler(*settings);
  }
}

Bytes WifiDevice::publicKeyDatagram(PublicKeyAnswer kind) const {
  const std::string key = keys_ ? base64Encode(Bytes(keys_->publicKey.begin(), keys_->publicKey.end())) : "";
  cJSON* answer = cJSON_CreateObject();
  switch (kind) {
    case PublicKeyAnswer::Correct:
      cJSON_AddStringToObject(answer, "type", "ch_pubk");
      cJSON_AddStringToObject(answer, "pubkey", key.c_str());
      break;
    case PublicKeyAnswer::WrongType:
      cJSON_AddStringToObject(answer, "type", "ch_data");
      cJSON_AddStringToObject(answer, "pubkey", key.c_str());
      break;
    case PublicKeyAnswer::MissingPubKey: cJSON_AddStringToObject(answer, "type", "ch_pubk"); break;
    case PublicKeyAnswer::CasedMembers:
      // Only the case of the names differs, so a case-insensitive lookup would still accept this
      // answer.
      cJSON_AddStringToObject(answer, "TYPE", "ch_pubk");
      cJSON_AddStringToObject(answer, "PubKey", key.c_str());
      break;
    case PublicKeyAnswer::ShortKey:
      cJSON_AddStringToObject(answer, "type", "ch_pubk");
      // 64 key bytes make 88 Base64 characters; the first 40 are still valid Base64 but decode to
      // just 30 bytes.
      cJSON_AddStringToObject(answer, "pubkey", key.substr(0, 40).c_str());
      break;
    case PublicKeyAnswer::NotJson: cJSON_Delete(answer); return bytes("ch_pubk " + key);
    case PublicKeyAnswer::Oversized:
      cJSON_AddStringToObject(answer, "type", "ch_pubk");
      cJSON_AddStringToObject(answer, "pubkey", (key + std::string(600, 'A')).c_str());
      break;
  }
  return bytes(jsonText(answer));
}

Bytes WifiDevice::settingsDatagram(SettingsAnswer kind) const {
  if (!secret_) return {};
  cJSON* answer = cJSON_CreateObject();
  cJSON_AddStringToObject(answer, "type", "ch_data");
  switch (kind) {
    // These three share the correct JSON; the last two are spoiled further down, in padding or
    // encoding.
    case SettingsAnswer::Correct:
    case SettingsAnswer::BadPadding:
    case SettingsAnswer::NotBase64:
      cJSON_AddStringToObject(answer, "mac", identity_.mac.c_str());
      cJSON_AddStringToObject(answer, "product_id", identity_.productId.c_str());
      break;
    case SettingsAnswer::MissingProductId: cJSON_AddStringToObject(answer, "mac", identity_.mac.c_str()); break;
    case SettingsAnswer::CasedMembers:
      cJSON_AddStringToObject(answer, "MAC", identity_.mac.c_str());
      cJSON_AddStringToObject(answer, "Product_ID", identity_.productId.c_str());
      break;
    case SettingsAnswer::Oversized:
      cJSON_AddStringToObject(answer, "mac", identity_.mac.c_str());
      cJSON_AddStringToObject(answer, "product_id", identity_.productId.c_str());
      cJSON_AddStringToObject(answer, "filler", std::string(400, 'x').c_str());
      break;
  }
  const std::string json = jsonText(answer);
  Bytes cipher = aesCbcEncrypt(secret_->data(), kIv, Bytes(json.begin(), json.end()));
  if (kind == SettingsAnswer::BadPadding) {
    // Zero-filled to whole blocks: the last plaintext byte, the padding count, is 0.
    Bytes plain(json.begin(), json.end());
    // The + 1 leaves at least one zero at the end even after whole blocks: 50 bytes grow to 64,
    // and so do 48.
    plain.resize((plain.size() / 16 + 1) * 16, 0);
    cipher = aesCbcEncryptBlocks(secret_->data(), kIv, plain);
  }
  std::string text = base64Encode(cipher);
  // The blank also breaks the multiple of four; a decoder that skips white space would still read
  // the text.
  if (kind == SettingsAnswer::NotBase64) text.insert(text.size() / 2, " ");
  return bytes(text);
}

// A datagram that parses as CoAP is recorded whatever its code or options, even when scanSilent
// holds back the answer; others are dropped unrecorded.
void WifiDevice::onCoap() {
  uint8_t buffer[4096];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t n = ::recvfrom(coapFd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (n <= 0) return;
  const auto request = parseCoap(buffer, size_t(n));
  if (!request) return;
  {
    std::lock_guard lock(mutex_);
    record_.scanRequests.push_back(*request);
    record_.scanPayloads.emplace_back(request->payload.begin(), request->payload.end());
  }
  if (behaviour_.scanSilent) return;
  auto script = behaviour_.scanAnswers;
  if (script.empty()) script.push_back(ScanAnswer::Device);
  for (auto kind : script) {
    if (behaviour_.scanDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(behaviour_.scanDelayMs));
    sendTo(coapFd_, scanDatagram(kind, *request), &from, fromLength);
  }
}

Bytes WifiDevice::scanDatagram(ScanAnswer kind, const CoapMessage& request) const {
  CoapMessage reply;
  reply.type = request.type == 0 ? 2 : 1;  // piggy-backed acknowledgement of a confirmable request
  reply.code = 0x45;                       // 2.05 Content
  // The message id ties an acknowledgement to its request, and the token ties the content to it,
  // so both are echoed.
  reply.messageId = request.messageId;
  reply.token = request.token;
  cJSON* device = cJSON_CreateObject();
  cJSON_AddStringToObject(device, "productId", identity_.productId.c_str());
  cJSON_AddStringToObject(device, "mac", identity_.mac.c_str());
  cJSON_AddStringToObject(device, "deviceId", identity_.deviceId.c_str());
  switch (kind) {
    case ScanAnswer::Device: break;
    // This kind and the next leave before jsonText, which frees device for the others, so they
    // delete it themselves.
    case ScanAnswer::NoPayload: cJSON_Delete(device); return encodeCoap(reply);
    case ScanAnswer::EmptyPayload: {
      cJSON_Delete(device);
      // encodeCoap writes no marker without a payload, so it is added by hand; parseCoap would
      // reject the result.
      Bytes out = encodeCoap(reply);
      out.push_back(0xFF);  // a marker with nothing behind it
      return out;
    }
    case ScanAnswer::Oversized: cJSON_AddStringToObject(device, "filler", std::string(1200, 'z').c_str()); break;
    // Both quotes and the backslash come out escaped in the JSON, so a reader that stops at the
    // first quote gets only part of the name.
    case ScanAnswer::Escaped: cJSON_AddStringToObject(device, "name", "say \"hi\"\\"); break;
  }
  const std::string json = jsonText(device);
  reply.payload.assign(json.begin(), json.end());
  return encodeCoap(reply);
}

}  // namespace kzsim
