/*
 * Keeps one process-wide list of font names, and named() makes a Font only for a name on it. The
 * list starts with a fixed set, grows through registerName() and is read and changed under one
 * mutex; knownNames() returns a copy, so callers hold no reference into it. The default names
 * depend on the system version.
 */
#include "ui/Font.h"

#include <algorithm>
#include <mutex>

#include "ui/Device.h"

namespace ui {

namespace {
std::mutex& namesMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::vector<std::string>& names() {
  static auto* list = new std::vector<std::string>{"System",
                                                   "System-Bold",
                                                   "PingFangSC-Regular",
                                                   "PingFangSC-Semibold",
                                                   "PingFangSC-Medium",
                                                   "PingFangSC-Light",
                                                   "AppleSDGothicNeo-Regular",
                                                   "AppleSDGothicNeo-Bold",
                                                   "Helvetica",
                                                   "Helvetica-Bold",
                                                   "Helvetica-Light",
                                                   "Menlo",
                                                   "Courier"};
  return *list;
}
}  // namespace

std::vector<std::string> Font::knownNames() {
  std::lock_guard lock(namesMutex());
  return names();
}

bool Font::exists(std::string_view name) {
  std::lock_guard lock(namesMutex());
  const auto& list = names();
  return std::find(list.begin(), list.end(), name) != list.end();
}

void Font::registerName(std::string name) {
  // exists() locks the same non-recursive mutex, so it must return before the lock below is taken;
  // calling it under that lock would deadlock.
  if (name.empty() || exists(name)) return;
  std::lock_guard lock(namesMutex());
  names().push_back(std::move(name));
}

std::optional<Font> Font::named(std::string_view name, double size) {
  // An unknown name gives nullopt, not a substitute font, and the size is stored as passed.
  if (!exists(name)) return std::nullopt;
  return Font{std::string(name), size};
}

// Both possible results are in the initial list, so named() accepts either.
std::string Font::regularName() {
  return Device::systemVersionAtLeast("9.0") ? "PingFangSC-Regular" : "AppleSDGothicNeo-Regular";
}

std::string Font::semiboldName() {
  return Device::systemVersionAtLeast("9.0") ? "PingFangSC-Semibold" : "AppleSDGothicNeo-Bold";
}

bool Font::isBold() const {
  // The search is case-sensitive, so "Bold" doesn't match inside "Semibold" and that needs its own
  // test. "PingFangSC-Medium" counts as not bold.
  return name.find("Bold") != std::string::npos || name.find("Semibold") != std::string::npos;
}

}  // namespace ui
