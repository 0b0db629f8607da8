// KZRequest's file downloads through the orchestrator's download registry, against the emulator's
// /files over HTTPS on loopback.
#include <string>
#include <vector>

#include "RequestFixture.h"
#include "platform/HttpTypes.h"
#include "platform/RunLoop.h"

namespace {

struct Download {
  int progressCalls = 0;
  bool progressOnMain = true;
  int completions = 0;
  bool completionOnMain = false;
  std::optional<platform::Bytes> data;
  std::optional<platform::Error> error;

  KZRequest::DownloadProgress progress() {
    return [this](const platform::HttpProgress&) {
      ++progressCalls;
      progressOnMain = progressOnMain && platform::RunLoop::isMainThread();
    };
  }
  KZRequest::DownloadComplete complete() {
    return [this](const auto&, const auto&, const std::optional<platform::Bytes>& bytes, const auto& e) {
      ++completions;
      completionOnMain = platform::RunLoop::isMainThread();
      data = bytes;
      error = e;
    };
  }
};

class DownloadTest : public kztest::RequestTest {
 protected:
  std::string url(const std::string& name) { return cloud_->baseURL() + "files/" + name; }
  static std::string text(const std::optional<platform::Bytes>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "";
  }
};

TEST_F(DownloadTest, FileArrivesWithProgressOnTheMainThreadAndIsForgottenAfterwards) {
  const std::string content(256 * 1024, 'k');
  cloud_->serveFile("firmware.bin", {content});
  Download download;
  // No handshake first: a download needs neither readiness nor a signature.
  KZRequest::downLoad(url("firmware.bin"), download.progress(), download.complete());
  ASSERT_TRUE(runUntil([&] { return download.completions > 0; }));
  EXPECT_FALSE(download.error);
  EXPECT_EQ(text(download.data), content);
  EXPECT_GT(download.progressCalls, 0);
  EXPECT_TRUE(download.progressOnMain);
  EXPECT_TRUE(download.completionOnMain);
  EXPECT_FALSE(KZNetwork::downloadForURL(url("firmware.bin")));
}

// Asked again while running: the first caller hears of the cancel once, the second gets the file,
// and the late end of the first does not unregister the second.
TEST_F(DownloadTest, SecondDownloadOfARunningURLReplacesTheFirst) {
  const std::string content(64 * 1024, 'r');
  cloud_->serveFile("map.bin", {content, "application/octet-stream", 0, 1024});
  Download first, second;
  KZRequest::downLoad(url("map.bin"), first.progress(), first.complete());
  ASSERT_TRUE(runUntil([&] { return cloud_->fileTransfersStarted() == 1; }));
  KZRequest::downLoad(url("map.bin"), second.progress(), second.complete());
  auto replacement = KZNetwork::downloadForURL(url("map.bin"));
  ASSERT_TRUE(runUntil([&] { return first.completions > 0; }));
  EXPECT_EQ(first.error->code, platform::kURLErrorCancelled);
  EXPECT_EQ(KZNetwork::downloadForURL(url("map.bin")), replacement);
  cloud_->releaseStalledFiles();
  ASSERT_TRUE(runUntil([&] { return second.completions > 0; }));
  EXPECT_FALSE(second.error);
  EXPECT_EQ(text(second.data), content);
  EXPECT_EQ(first.completions, 1);
  EXPECT_EQ(second.completions, 1);
}

// Paused by the user, then asked for again: it goes on from where it stopped and answers the
// blocks it was started with.
TEST_F(DownloadTest, PausedDownloadResumesForItsFirstCaller) {
  const std::string content(64 * 1024, 'p');
  cloud_->serveFile("log.bin", {content, "application/octet-stream", 0, 4096});
  Download first, second;
  KZRequest::downLoad(url("log.bin"), first.progress(), first.complete());
  ASSERT_TRUE(runUntil([&] { return first.progressCalls > 0 && cloud_->fileTransfersStarted() == 1; }));
  platform::HttpRequest request;
  request.url = url("log.bin");
  KZNetwork::cancelDownloadRequest(request, true);
  ASSERT_TRUE(runUntil([&] { return first.completions == 1; }));
  ASSERT_TRUE(KZNetwork::downloadForURL(url("log.bin")));
  cloud_->releaseStalledFiles();
  KZRequest::downLoad(url("log.bin"), second.progress(), second.complete());
  ASSERT_TRUE(runUntil([&] { return first.completions == 2; }));
  EXPECT_FALSE(first.error);
  EXPECT_EQ(text(first.data), content);
  EXPECT_EQ(second.completions, 0);
  EXPECT_EQ(second.progressCalls, 0);
  EXPECT_EQ(cloud_->fileTransfersStarted(), 2);
  EXPECT_FALSE(KZNetwork::downloadForURL(url("log.bin")));
}

}  // namespace
