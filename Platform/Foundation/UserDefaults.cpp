/*
 * Keeps a JSON object of named values in memory and mirrors it in one file. load() fills values_
 * from the file; set() and remove() write the whole object back while holding mutex_, so writes
 * follow the order of the changes. The typed readers take a copy through object() and convert it,
 * giving the fallback or nothing when the type does not fit.
 */
#include "platform/UserDefaults.h"

#include <chrono>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/Directories.h"
#include "platform/Format.h"
#include "platform/JsonLimits.h"

namespace platform {

UserDefaults& UserDefaults::standard() {
  // The path is worked out on the first call only, so a later Directories::setRoot() does not move
  // this store.
  static UserDefaults* defaults = new UserDefaults(Directories::data() / "UserDefaults.json");
  return *defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

// Takes no lock itself: reload() holds mutex_ around it, and the constructor runs before the
// object is shared.
void UserDefaults::load() {
  // Starting from an empty object lets the readers and set() work when the file is missing.
  values_ = nlohmann::json::object();
  auto text = readFile(file_);
  if (!text) return;
  auto parsed = parseJsonBounded(*text);
  if (parsed.is_object()) {
    values_ = std::move(parsed);
    return;
  }
  // Keep the unreadable file aside rather than overwrite it with the next change.
  auto aside = file_;
  aside += ".corrupt-" + std::to_string(int64_t(Clock::current().now()));
  std::error_code ec;
  std::filesystem::rename(file_, aside, ec);
  std::fprintf(stderr, "UserDefaults: %s is not a JSON object; kept as %s\n", file_.c_str(), aside.c_str());
}

void UserDefaults::reload() {
  std::lock_guard lock(mutex_);
  load();
}

std::optional<nlohmann::json> UserDefaults::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  auto v = object(key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

int64_t UserDefaults::integer(const std::string& key, int64_t fallback) const {
  auto v = object(key);
  // A fraction is cut toward zero: 2.7 gives 2.
  if (v && v->is_number()) return v->get<int64_t>();
  if (v && v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v && v->is_string()) {
    try {
      // Leading digits are enough, so "12abc" gives 12; text with no number, or one out of range,
      // throws and ends at the fallback.
      return std::stoll(v->get<std::string>());
    } catch (...) {
    }
  }
  return fallback;
}

double UserDefaults::number(const std::string& key, double fallback) const {
  auto v = object(key);
  if (v && v->is_number()) return v->get<double>();
  return fallback;
}

bool UserDefaults::boolean(const std::string& key, bool fallback) const {
  auto v = object(key);
  if (v && v->is_boolean()) return v->get<bool>();
  if (v && v->is_number()) return v->get<double>() != 0;
  return fallback;
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  writeFileAtomically(file_, jsonText(values_, 2), 0600);
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
  writeFileAtomically(file_, jsonText(values_, 2), 0600);
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  return writeFileAtomically(file_, jsonText(values_, 2), 0600);
}

}  // namespace platform
