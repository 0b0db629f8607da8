/*
 * Answers named settings as text, from host values first, then the process environment, then
 * defaults. The typed readers all go through get() and differ in how they treat text they cannot
 * use. Host values and defaults share one mutex, and the methods that change them also move a
 * generation counter on.
 */
#include "platform/Settings.h"
#include "platform/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform {

Settings& Settings::shared() {
  static Settings* settings = new Settings();  // kept for the process
  return *settings;
}

Settings::Settings() {
  // Built-in defaults; see the README for what each one means.
  defaults_ = {
      {"KZ_BROKER_USER", "kzapp"},
      {"KZ_BROADCAST", "255.255.255.255"},
      {"KZ_REACHABILITY", "auto"},
  };
}

std::optional<std::string> Settings::get(const std::string& name) const {
  std::lock_guard lock(mutex_);
  if (auto it = host_.find(name); it != host_.end()) return it->second;
  // The kit never changes the environment, so reading it races with no writer of ours.
  if (const char* env = std::getenv(name.c_str())) return std::string(env);  // NOLINT(concurrency-mt-unsafe)
  if (auto it = defaults_.find(name); it != defaults_.end()) return it->second;
  return std::nullopt;
}

// An empty value counts as present and is returned; only an absent name gives the fallback.
std::string Settings::value(const std::string& name, const std::string& fallback) const {
  return get(name).value_or(fallback);
}

bool Settings::flag(const std::string& name, bool fallback) const {
  auto v = get(name);
  if (!v) return fallback;
  const std::string s = asciiLowercase(*v);
  if (s == "1" || s == "true" || s == "yes" || s == "on") return true;
  // Empty text means false, not the fallback; text in neither list, such as "2", gives the
  // fallback.
  if (s == "0" || s == "false" || s == "no" || s == "off" || s.empty()) return false;
  return fallback;
}

double Settings::number(const std::string& name, double fallback) const {
  auto v = get(name);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  double d = std::strtod(v->c_str(), &end);
  // The whole text must be read: "2.5" gives 2.5, while "2.5s" stops at the "s" and gives the
  // fallback.
  return (end && *end == '\0') ? d : fallback;
}

void Settings::set(const std::string& name, std::string value) {
  std::lock_guard lock(mutex_);
  host_[name] = std::move(value);
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void Settings::clear(const std::string& name) {
  std::lock_guard lock(mutex_);
  // With the host value gone, get() falls through to the environment or the default again.
  host_.erase(name);
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void Settings::registerDefault(const std::string& name, std::string value) {
  std::lock_guard lock(mutex_);
  defaults_[name] = std::move(value);
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void Settings::resetHostValues() {
  std::lock_guard lock(mutex_);
  host_.clear();
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace platform
