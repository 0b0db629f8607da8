/*
 * Connects C callbacks to replaceable C++ handlers held in one shared store guarded by a mutex. A
 * setter swaps its handler under the lock, and a callback runs a copy on the thread that called
 * it; with no handler set, the event is dropped. Log text goes straight to the log.
 */
#include "KZDeviceFindCallbacks.h"

#include <mutex>

#include "KZDevFind.h"
#include "KZLog.h"
#include "KZSoftAp.h"

namespace {

struct Handlers {
  std::mutex mutex;
  KZDeviceFindCallbacks::SoftApHandler softAp;
  KZDeviceFindCallbacks::DevFindHandler devFind;
};

Handlers& handlers() {
  // Built on first use, so a handler can be set even during static initialization.
  static Handlers h;
  return h;
}

}  // namespace

void KZDeviceFindCallbacks::setSoftApHandler(SoftApHandler handler) {
  std::lock_guard lock(handlers().mutex);
  handlers().softAp = std::move(handler);
}

void KZDeviceFindCallbacks::setDevFindHandler(DevFindHandler handler) {
  std::lock_guard lock(handlers().mutex);
  handlers().devFind = std::move(handler);
}

// The handler is copied out so it runs without the lock (it may replace itself).
extern "C" void softap_callback(const char* mac, const char* productId) {
  KZDeviceFindCallbacks::SoftApHandler handler;
  {
    std::lock_guard lock(handlers().mutex);
    handler = handlers().softAp;
  }
  if (handler) handler(mac, productId);
}

extern "C" void devfind_callback(int32_t code, const char* text) {
  KZDeviceFindCallbacks::DevFindHandler handler;
  {
    std::lock_guard lock(handlers().mutex);
    handler = handlers().devFind;
  }
  if (handler) handler(code, text);
}

extern "C" void log_callback(const char* text) { KZLOG(3, "%@", text ? text : ""); }
