#pragma once
// Frame-sized pixel buffers kept for reuse. A full frame is megabytes; fresh memory of that size
// comes from the kernel page by page on first touch, which costs more than drawing the frame.
// Canvases draw into buffers from here and the images they make hand theirs back when released.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ui::pixels {

using Buffer = std::vector<uint8_t>;

// A buffer of exactly `bytes` bytes; its contents are whatever was there before.
std::unique_ptr<Buffer> take(size_t bytes);

// Keeps a large buffer for the next take() of its size (a few are kept; small ones are freed).
void give(std::unique_ptr<Buffer> buffer);

// The buffer as shared, read-only image storage that goes back to the pool when the last holder
// lets go.
std::shared_ptr<const Buffer> share(std::unique_ptr<Buffer> buffer);

}  // namespace ui::pixels
