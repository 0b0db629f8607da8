#include "PixelBufferPool.h"

#include <mutex>

namespace ui::pixels {
namespace {

// Below this a buffer is cheap to allocate afresh (the allocator keeps such blocks itself).
constexpr size_t kPooledBytes = 256 * 1024;
// A frame being drawn, the last frame's image and one more in flight, times two sizes.
constexpr size_t kKept = 6;

struct Pool {
  std::mutex lock;
  std::vector<std::unique_ptr<Buffer>> spare;
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: images may be released during exit
  return *p;
}

}  // namespace

std::unique_ptr<Buffer> take(size_t bytes) {
  if (bytes >= kPooledBytes) {
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    for (auto it = p.spare.begin(); it != p.spare.end(); ++it)
      if ((*it)->size() == bytes) {
        auto found = std::move(*it);
        p.spare.erase(it);
        return found;
      }
  }
  return std::make_unique<Buffer>(bytes);
}

void give(std::unique_ptr<Buffer> buffer) {
  if (!buffer || buffer->size() < kPooledBytes) return;
  Pool& p = pool();
  std::lock_guard guard(p.lock);
  if (p.spare.size() >= kKept) p.spare.erase(p.spare.begin());  // the oldest goes
  p.spare.push_back(std::move(buffer));
}

std::shared_ptr<const Buffer> share(std::unique_ptr<Buffer> buffer) {
  return std::shared_ptr<const Buffer>(buffer.release(),
                                       [](const Buffer* b) { give(std::unique_ptr<Buffer>(const_cast<Buffer*>(b))); });
}

}  // namespace ui::pixels
