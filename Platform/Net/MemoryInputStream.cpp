// An input stream over bytes in memory, as the frame decoder reads its chunks.
#include <algorithm>
#include <cstring>

#include "platform/RunLoop.h"
#include "platform/Stream.h"

namespace platform {

namespace {

class MemoryInputStream final : public InputStream, public std::enable_shared_from_this<MemoryInputStream> {
 public:
  explicit MemoryInputStream(Bytes data) : data_(std::move(data)) {}

  void scheduleInRunLoop(RunLoop& loop, const std::string&) override { loop_ = &loop; }
  void removeFromRunLoop(RunLoop& loop, const std::string&) override {
    if (loop_ == &loop) loop_ = nullptr;
  }
  void open() override {
    if (status_ != StreamStatus::NotOpen) return;
    status_ = StreamStatus::Open;
    if (!loop_) return;
    std::weak_ptr<MemoryInputStream> weak = weak_from_this();
    loop_->post([weak] {
      if (auto self = weak.lock()) self->pump();
    });
  }
  void close() override {
    status_ = StreamStatus::Closed;
    loop_ = nullptr;
  }
  int64_t read(uint8_t* buffer, size_t maxLength) override {
    if (status_ != StreamStatus::Open) return status_ == StreamStatus::AtEnd ? 0 : -1;
    size_t n = std::min(maxLength, data_.size() - position_);
    if (n) std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return int64_t(n);
  }
  bool hasBytesAvailable() const override { return status_ == StreamStatus::Open && position_ < data_.size(); }

 private:
  // Reports bytes available again while the reader keeps taking them, then the end. The events
  // are calls in one pass of the run loop rather than one pass each: a chunk of small frames
  // is cut without a trip through the loop per frame.
  void pump() {
    auto keep = shared_from_this();
    if (!isLive()) return;
    deliver(StreamEventOpenCompleted);
    while (isLive() && position_ < data_.size()) {
      size_t before = position_;
      deliver(StreamEventHasBytesAvailable);
      if (position_ == before) return;  // the reader took nothing: it will not take more now
    }
    if (!isLive()) return;
    status_ = StreamStatus::AtEnd;
    deliver(StreamEventEndEncountered);
  }
  bool isLive() const { return loop_ && status_ == StreamStatus::Open; }

  Bytes data_;
  size_t position_ = 0;
  RunLoop* loop_ = nullptr;
};

}  // namespace

std::shared_ptr<InputStream> InputStream::withData(Bytes data) {
  return std::make_shared<MemoryInputStream>(std::move(data));
}

}  // namespace platform
