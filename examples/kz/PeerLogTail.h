#pragma once
// Reads what a peer appended to its log of JSON lines since the last read (the cloud emulator's
// calls, the broker plugin's messages), for the flow trace. Only complete lines are taken;
// lines that are no JSON are kept as text. The peers write no secrets there: the cloud emulator
// leaves out the values of tokens, keys, signatures and passwords, and broker messages carry none.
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

}  // namespace kz
