#pragma once
// Typed values in a JSON file under the data directory, written atomically on each change
// and read back on start. A file that cannot be read as JSON is moved aside (".corrupt-<time>")
// and the defaults start empty, so nothing is overwritten silently.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class UserDefaults {
 public:
  static UserDefaults& standard();
  explicit UserDefaults(std::filesystem::path file);

  std::optional<nlohmann::json> object(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  int64_t integer(const std::string& key, int64_t fallback = 0) const;
  double number(const std::string& key, double fallback = 0) const;
  bool boolean(const std::string& key, bool fallback = false) const;

  void set(const std::string& key, nlohmann::json value);
  void remove(const std::string& key);
  bool synchronize();  // writes now; false when the file could not be written
  // Re-reads the file (tests; a new process does this on start).
  void reload();
  const std::filesystem::path& file() const { return file_; }

 private:
  void load();
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace platform

KZ_API_END
