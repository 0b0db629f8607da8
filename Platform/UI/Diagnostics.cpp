/*
 * Logs warnings and passes them to one replaceable observer guarded by a mutex.
 */
#include "ui/Diagnostics.h"

#include <mutex>

#include <spdlog/spdlog.h>

namespace ui {

namespace {
std::mutex& observerMutex() {
  static auto* m = new std::mutex();
  return *m;
}
WarningObserver& observer() {
  static auto* o = new WarningObserver();
  return *o;
}
}  // namespace

void setWarningObserver(WarningObserver o) {
  std::lock_guard lock(observerMutex());
  observer() = std::move(o);
}

void warn(const std::string& message) {
  spdlog::warn("ui: {}", message);
  WarningObserver o;
  {
    // Copied under the lock but called after it is released, so the observer may itself call warn
    // or setWarningObserver.
    std::lock_guard lock(observerMutex());
    o = observer();
  }
  if (o) o(message);
}

}  // namespace ui
