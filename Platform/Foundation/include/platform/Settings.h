#pragma once
// What is left to the implementer: built-in defaults, then KZ_* environment variables,
// then values set by the host application (the last one wins).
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

 private:
  Settings();
  mutable std::mutex mutex_;
  std::map<std::string, std::string> defaults_;
  std::map<std::string, std::string> host_;
};

}  // namespace platform

KZ_API_END
