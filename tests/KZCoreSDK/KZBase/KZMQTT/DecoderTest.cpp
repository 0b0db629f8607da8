// The frame decoder: frames cut whole from chunks that end anywhere.
#include <gtest/gtest.h>

#include "KZMQTTDecoder.h"
#include "KZMQTTMessage.h"
#include "platform/RunLoop.h"

using platform::Bytes;

namespace {

// Frames and events go into separate lists, so a test can compare the frames in arrival order and
// check on its own that no error came with them.
struct Recorder : KZMQTTDecoderDelegate {
  std::vector<Bytes> frames;
  std::vector<std::pair<int32_t, std::optional<platform::Error>>> events;
  void decoderDidReceiveMessage(KZMQTTDecoder&, const Bytes& frame) override { frames.push_back(frame); }
  void decoderHandleEvent(KZMQTTDecoder&, int32_t event, const std::optional<platform::Error>& error) override {
    events.emplace_back(event, error);
  }
};

// Turns the current run loop without waiting until a turn returns false. decodeMessage only queues
// its chunk, so the recorder must not be checked before this has run.
void drain() {
  while (platform::RunLoop::current().runOnce(0)) {
  }
}

struct DecoderFixture : ::testing::Test {
  std::shared_ptr<KZMQTTDecoder> decoder = std::make_shared<KZMQTTDecoder>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  void SetUp() override {
    decoder->delegate = recorder;
    decoder->open();
  }
  // This also runs after a test that has closed the decoder itself, so a second close has to be
  // harmless.
  void TearDown() override { decoder->close(); }
};

// Five frames back to back with length fields of one, two and four bytes: 2 + 2010 + 4 + 128 + 5 =
// 2149 bytes.
Bytes stream() {
  Bytes all;
  auto add = [&](const Bytes& b) { all.insert(all.end(), b.begin(), b.end()); };
  add(Bytes{0xD0, 0x00});
  add(KZMQTTMessage::publishMessage(Bytes(2000, 0x5A), "big", 1, 9, false, false)->wireFormat());
  add(Bytes{0x20, 0x02, 0x00, 0x00});
  add(KZMQTTMessage::publishMessage(Bytes(123, 1), "t", 0, 0, false, false)->wireFormat());
  add(Bytes{0xC0, 0x80, 0x80, 0x80, 0x00});  // a four-byte length field announcing 0
  return all;
}

// Works out the expected frames without the decoder under test. The input must end on a frame
// boundary, because the length bytes are read without a bounds check.
std::vector<Bytes> framesOf(const Bytes& all) {
  std::vector<Bytes> frames;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t len = 0, mult = 1, p = pos + 1;
    uint8_t d;
    do {
      d = all[p++];
      // Seven bits per byte, lowest group first: D7 0F gives 87 + 15 * 128 = 2007. With p then at
      // pos + 3, the frame is 2010 bytes long.
      len += (d & 127) * mult;
      mult *= 128;
    } while (d & 0x80);
    frames.emplace_back(all.begin() + ptrdiff_t(pos), all.begin() + ptrdiff_t(p + len));
    pos = p + len;
  }
  return frames;
}

TEST_F(DecoderFixture, FramesSplitAtEveryByteComeOutWhole) {
  const Bytes all = stream();
  const auto expected = framesOf(all);
  // Split 0 and split 2149 make one of the two chunks empty. One decoder serves all splits, so a
  // byte left over from one round would spoil the next.
  for (size_t split = 0; split <= all.size(); ++split) {
    recorder->frames.clear();
    decoder->decodeMessage(Bytes(all.begin(), all.begin() + ptrdiff_t(split)));
    decoder->decodeMessage(Bytes(all.begin() + ptrdiff_t(split), all.end()));
    drain();
    ASSERT_EQ(recorder->frames, expected) << "split at " << split;
  }
  EXPECT_TRUE(recorder->events.empty());
}

TEST_F(DecoderFixture, ByteByByteAndAllAtOnce) {
  const Bytes all = stream();
  // Queues 2149 one-byte chunks before the loop turns once, so their order in the queue matters
  // too.
  for (uint8_t b : all) decoder->decodeMessage(Bytes{b});
  drain();
  EXPECT_EQ(recorder->frames, framesOf(all));
  recorder->frames.clear();
  decoder->decodeMessage(all);
  drain();
  EXPECT_EQ(recorder->frames, framesOf(all));
  EXPECT_EQ(decoder->state, KZMQTTDecoder::WaitingForFirstByte);
}

// An input stream that records the size of every read.
struct CountingStream : platform::InputStream, std::enable_shared_from_this<CountingStream> {
  explicit CountingStream(Bytes d) : inner(platform::InputStream::withData(std::move(d))) {}
  std::shared_ptr<platform::InputStream> inner;
  std::vector<int64_t> reads;
  // Stands between inner and the decoder: inner's events are passed on as events of the outer
  // stream, so the decoder reads through the counting read() below.
  struct Forward : platform::StreamDelegate {
    CountingStream* outer;
    void streamHandleEvent(platform::Stream&, platform::StreamEvent e) override { outer->deliver(e); }
  } forward;
  void scheduleInRunLoop(platform::RunLoop& l, const std::string& m) override { inner->scheduleInRunLoop(l, m); }
  void removeFromRunLoop(platform::RunLoop& l, const std::string& m) override { inner->removeFromRunLoop(l, m); }
  void open() override {
    // Set before inner opens, since an event that arrived earlier would go through an unset
    // pointer.
    forward.outer = this;
    inner->setDelegate(&forward);
    inner->open();
  }
  void close() override { inner->close(); }
  int64_t read(uint8_t* b, size_t n) override {
    int64_t got = inner->read(b, n);
    reads.push_back(got);
    return got;
  }
  bool hasBytesAvailable() const override { return inner->hasBytesAvailable(); }
};

TEST_F(DecoderFixture, VariablePartIsReadInChunksOf768) {
  // D0 0F is 80 + 15 * 128 = 2000. The 0 and 1 stored below form a topic count of 1, which keeps
  // the body a valid PUBLISH.
  Bytes frame{0x30, 0xD0, 0x0F};  // 2000-byte variable part
  frame.resize(3 + 2000, 7);
  frame[3] = 0;
  frame[4] = 1;
  auto counting = std::make_shared<CountingStream>(frame);
  decoder->openStream(counting);
  drain();
  ASSERT_EQ(recorder->frames.size(), 1u);
  EXPECT_EQ(recorder->frames[0], frame);
  // The type byte and two length bytes are read singly, then 768 + 768 + 464 = 2000. The last read
  // stops at the end of the frame.
  EXPECT_EQ(counting->reads, (std::vector<int64_t>{1, 1, 1, 768, 768, 464}));
}

TEST_F(DecoderFixture, BytesBeforeOpenAreNotRead) {
  auto fresh = std::make_shared<KZMQTTDecoder>();
  fresh->delegate = recorder;
  fresh->decodeMessage(Bytes{0xD0, 0x00});
  drain();
  EXPECT_TRUE(recorder->frames.empty());
  EXPECT_EQ(fresh->state, KZMQTTDecoder::Created);
}

TEST_F(DecoderFixture, OversizedLengthFieldsAreProtocolErrors) {
  const Bytes cases[] = {
      Bytes{0x30, 0x80, 0x80, 0x80, 0x80, 0x01},  // a fifth length byte
      Bytes{0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
  };
  for (auto& bytes : cases) {
    // A failed decoder stays failed, so each case needs its own, with a recorder of its own for
    // the event count.
    auto fresh = std::make_shared<KZMQTTDecoder>();
    auto rec = std::make_shared<Recorder>();
    fresh->delegate = rec;
    fresh->open();
    fresh->decodeMessage(bytes);
    drain();
    ASSERT_EQ(rec->events.size(), 1u);
    EXPECT_EQ(rec->events[0].first, KZMQTTDecoderEventProtocolError);
    EXPECT_EQ(fresh->state, KZMQTTDecoder::Failed);
    // Nothing more is read after the failure.
    fresh->decodeMessage(Bytes{0xD0, 0x00});
    drain();
    EXPECT_TRUE(rec->frames.empty());
  }
}

TEST_F(DecoderFixture, CloseDropsQueuedChunks) {
  decoder->decodeMessage(Bytes{0xD0, 0x00});
  // Closing before the loop has turned means the chunk is still queued and must never become a
  // frame.
  decoder->close();
  drain();
  EXPECT_TRUE(recorder->frames.empty());
  EXPECT_TRUE(decoder->streams.empty());
}

}  // namespace
