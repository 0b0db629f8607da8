#pragma once
// The Wi-Fi half of a simulated device: it answers the soft-AP exchange on UDP 5658 and CoAP
// scans on UDP 5683, on a thread of its own, with scripted misbehaviour for tests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SimCodec.h"

namespace kzsim {

struct DeviceIdentity {
  std::string productId = "1001";
  std::string mac = "A1B2C3D4E5F6";
  std::string deviceId = "dev-0001";
};

// One datagram the device sends in place of (or before) its proper answer.
enum class PublicKeyAnswer { Correct, WrongType, MissingPubKey, CasedMembers, ShortKey, NotJson, Oversized };
enum class SettingsAnswer { Correct, MissingProductId, BadPadding, NotBase64, Oversized, CasedMembers };
enum class ScanAnswer { Device, NoPayload, EmptyPayload, Oversized, Escaped };

struct WifiBehaviour {
  bool softApSilent = false;  // never answers the exchange
  // Sent in order for each step; an empty script means one correct answer.
  std::vector<PublicKeyAnswer> publicKeyAnswers;
  std::vector<SettingsAnswer> settingsAnswers;
  int answerDelayMs = 0;          // before every soft-AP answer
  bool duplicateAnswers = false;  // every soft-AP answer sent twice
  bool scanSilent = false;
  std::vector<ScanAnswer> scanAnswers;  // empty: one device answer
  int scanDelayMs = 0;
  uint16_t softApPort = 5658;
  uint16_t coapPort = 5683;
};

// What the device received, for tests to check.
struct WifiRecord {
  std::optional<std::string> settingsJson;  // the decrypted "ch_data" message
  bool endReceived = false;
  std::vector<std::string> scanPayloads;
  std::vector<CoapMessage> scanRequests;
  int publicKeyRequests = 0;
};

class WifiDevice {
 public:
  WifiDevice(DeviceIdentity identity, WifiBehaviour behaviour);
  ~WifiDevice();
  WifiDevice(const WifiDevice&) = delete;
  WifiDevice& operator=(const WifiDevice&) = delete;

  // Binds both ports on 0.0.0.0 and starts answering; false when a port cannot be bound.
  bool start();
  void stop();
  WifiRecord record() const;
  // Called on the device's thread with the decrypted settings of each "ch_data" message, after
  // the answer went out (the device has joined the network and may now report to the cloud).
  void setSettingsHandler(std::function<void(const std::string& settingsJson)> handler) {
    std::lock_guard lock(mutex_);
    settingsHandler_ = std::move(handler);
  }

 private:
  void run();
  void onSoftAp();
  void onCoap();
  void sendTo(int fd, const Bytes& data, const void* address, unsigned addressLength);
  Bytes publicKeyDatagram(PublicKeyAnswer kind) const;
  Bytes settingsDatagram(SettingsAnswer kind) const;
  Bytes scanDatagram(ScanAnswer kind, const CoapMessage& request) const;

  DeviceIdentity identity_;
  WifiBehaviour behaviour_;
  int softApFd_ = -1;
  int coapFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
  std::optional<EcKeyPair> keys_;
  std::optional<std::array<uint8_t, 32>> secret_;
  mutable std::mutex mutex_;
  WifiRecord record_;
  std::function<void(const std::string&)> settingsHandler_;
};

}  // namespace kzsim
