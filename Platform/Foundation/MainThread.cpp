/*
 * Runs work at once on the main thread and queues it from elsewhere; empty work is dropped.
 */
#include "platform/MainThread.h"

#include "platform/DispatchQueue.h"
#include "platform/RunLoop.h"

namespace platform {

void runOnMainThread(std::function<void()> work) {
  if (!work) return;
  if (RunLoop::isMainThread()) {
    work();
  } else {
    DispatchQueue::main().async(std::move(work));
  }
}

}  // namespace platform
