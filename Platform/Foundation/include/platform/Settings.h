#pragma once
// What is left to the implementer: built-in defaults, then KZ_* environment variables,
// then values set by the host application (the last one wins).
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class Settings {
 public:
  static Settings& shared();

  // The effective value: host value, else environment, else built-in default.
  std::optional<std::string> get(const std::string& name) const;
  std::string value(const std::string& name, const std::string& fallback = "") const;
  bool flag(const std::string& name, bool fallback = false) const;  // "1", "true", "yes", "on"
  double number(const std::string& name, double fallback) const;

  void set(const std::string& name, std::string value);  // host override
  void clear(const std::string& name);                   // drop the host override
  void registerDefault(const std::string& name, std::string value);
  void resetHostValues();  // tests
  // Moves on with every change made here, so that values worked out from settings can be kept
  // until the next change (the environment is read as it was when the process started).
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  Settings();
  mutable std::mutex mutex_;
  std::map<std::string, std::string> defaults_;
  std::map<std::string, std::string> host_;
  std::atomic<uint64_t> generation_{1};
};

}  // namespace platform

KZ_API_END
