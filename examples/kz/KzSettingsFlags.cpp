/*
 * Turns a fixed table of setting names into command-line options and carries the given values to
 * the shared platform settings. The constructor registers one option per table row, and while the
 * command line is parsed each option's callback stores its text under the setting's name. After
 * parsing, apply() checks the four settings that have a fixed form, then writes all the collected
 * values. A refused value returns before the first write, so the settings are then left as they
 * were.
 */
#include "KzSettingsFlags.h"

#include <cstdlib>

#include <CLI/CLI.hpp>

#include "KzCommand.h"
#include "KzSession.h"
#include "platform/Settings.h"
#include "ui/Screen.h"

namespace kz {

namespace {

struct Setting {
  const char* name;
  const char* help;
};

// Every setting of the README's table. Prefer the environment for keys and tokens: flags show
// in the process list.
constexpr Setting kSettings[] = {
    {"KZ_BASE_URL", "Base URL of the cloud (a functionId is appended)"},
    {"KZ_APP_ID", "The host application's id"},
    {"KZ_APP_KEY", "The host application's key (prefer the environment)"},
    {"KZ_TOKEN", "The user's login token (prefer the environment)"},
    {"KZ_CA_FILE", "CA file (PEM) that the cloud's certificate must lead to"},
    {"KZ_BROKER_CERT", "The broker certificate (DER) whose key the broker link pins"},
    {"KZ_BROKER_USER", "MQTT user name of the broker link (default kzapp)"},
    {"KZ_BROADCAST", "Broadcast address of soft-AP provisioning and the LAN scan"},
    {"KZ_INTERFACE", "Network interface of provisioning and of the local network facts"},
    {"KZ_REACHABILITY", "auto, wifi, wwan or none: overrides the reachability monitor"},
    {"KZ_DATA_DIR", "Root of the kit's documents, caches, data and temporary folders"},
    {"KZ_RESOURCE_DIR", "The host application's resource folder (KZResource.bundle inside)"},
    {"KZ_APP_VERSION", "The host application's version"},
    {"KZ_BUNDLE_ID", "The host application's bundle identifier"},
    {"KZ_HTTP_PROXY", "A proxy for cloud requests"},
    {"KZ_TOOLS_DIR", "Where kz demo finds kz-cloud, kz-device-sim and kz_broker_plugin.so"},
    {"KZ_SCREEN", "Screen size and scale of the screens, WIDTHxHEIGHT@SCALE (default 375x667@2)"},
    {"KZ_LOCATION", "A fixed position for the home screen, \"latitude,longitude\""},
    {"KZ_GEOCODER_URL", "Reverse geocoder of the home screen's place (/reverse?format=jsonv2&lat=..&lon=..)"},
    {"KZ_REQUEST_TIMEOUT", "Seconds to wait for each cloud reply (0: 30 s for a POST, 10 s otherwise)"},
    {"KZ_LINK_TIMEOUT", "Seconds to wait for the broker link to come up (default 30)"},
};

// Drops the three-character prefix, lowers the case and turns underscores into dashes: KZ_BASE_URL
// gives --base-url. A table name shorter than three characters would make substr throw.
std::string flagOf(const std::string& name) {
  std::string flag = "--";
  for (char c : name.substr(3)) flag += c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
  return flag;
}

}  // namespace

SettingsFlags::SettingsFlags(CLI::App& app) {
  for (const auto& s : kSettings) {
    // The callback runs at parse time, after this loop, so it holds its own copy of the name. It
    // also holds this, so the object must stay where it is until parsing is over.
    std::string name = s.name;
    app.add_option_function<std::string>(
           flagOf(name), [this, name](const std::string& v) { values_[name] = v; },
           std::string(s.help) + " (setting " + name + ")")
        ->group("Settings (each also read from the environment variable of its name)");
  }
}

std::optional<platform::Error> SettingsFlags::apply() const {
  // Values of flags are checked here, where a typing error can still be told as one.
  if (auto it = values_.find("KZ_REACHABILITY"); it != values_.end()) {
    const auto& v = it->second;
    // The comparison is exact, so "WiFi" is refused.
    if (v != "auto" && v != "wifi" && v != "wwan" && v != "none")
      return kzError(kExitUsage, "--reachability is auto, wifi, wwan or none, not \"" + v + "\"");
  }
  if (auto it = values_.find("KZ_REQUEST_TIMEOUT"); it != values_.end()) {
    char* end = nullptr;
    double seconds = std::strtod(it->second.c_str(), &end);
    // An empty value needs its own test: strtod would give 0 with nothing left over. The end test
    // refuses "30s", and the negated comparison also refuses NaN, which strtod accepts.
    if (it->second.empty() || !end || *end != '\0' || !(seconds >= 0) || seconds > 3600)
      return kzError(kExitUsage, "--request-timeout is a number of seconds from 0 to 3600");
  }
  if (auto it = values_.find("KZ_LINK_TIMEOUT"); it != values_.end()) {
    char* end = nullptr;
    double seconds = std::strtod(it->second.c_str(), &end);
    // Unlike the request time-out, 0 is refused here.
    if (it->second.empty() || !end || *end != '\0' || !(seconds > 0) || seconds > kMaximumLinkWait)
      return kzError(kExitUsage, "--link-timeout is a number of seconds above 0, at most 3600");
  }
  if (auto it = values_.find("KZ_SCREEN"); it != values_.end()) {
    ui::Size size;
    double scale = 0;
    // Parsed only as a check: size and scale are dropped, and the text itself is what gets stored
    // below.
    if (!ui::Screen::parse(it->second, size, scale))
      return kzError(kExitUsage, "--screen is WIDTHxHEIGHT@SCALE, for example 375x812@2, not \"" + it->second + "\"");
  }
  auto& settings = platform::Settings::shared();
  for (const auto& [name, value] : values_) settings.set(name, value);
  return std::nullopt;
}

}  // namespace kz
