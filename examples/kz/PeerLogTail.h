#pragma once
// Reads what a peer appended to its log of JSON lines since the last read (the cloud emulator's
// calls, the broker plugin's messages), for the flow trace. Only complete lines are taken;
// lines that are no JSON are kept as text. Values under secret names are replaced by "***"
// even when the peer wrote them.
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace kz {

class PeerLogTail {
 public:
  explicit PeerLogTail(std::filesystem::path path) : path_(std::move(path)) {}
  // The lines appended since the last call, as an array.
  nlohmann::json take();
  // Skips what is there now.
  void skipToEnd();

 private:
  std::filesystem::path path_;
  uint64_t offset_ = 0;
};

// Whether a parameter or field name names a secret (tokens, keys, signatures, passwords, check codes).
bool isSecretName(const std::string& name);
// The value with every member under a secret name replaced by "***", at any depth.
nlohmann::json redactSecrets(const nlohmann::json& value);

}  // namespace kz
