// Resumable downloads against the cloud emulator over real HTTPS on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "CloudFixture.h"
#include "KZConnectionModel.h"
#include "KZNetworkReachabilityManager.h"
#include "KZRequestErrors.h"
#include "platform/Digest.h"
#include "platform/Directories.h"
#include "platform/Reachability.h"

using namespace platform;

namespace {

// What one call of the completion block received. Whether the file existed has to be noted inside
// the block, because it can't be told afterwards.
struct Outcome {
  std::optional<HttpResponse> response;
  std::optional<std::filesystem::path> file;
  std::optional<Bytes> data;
  OptionalError error;
  bool fileExistedInBlock = false;
};

// Answers true for each Op, and keeps count of successes and a list of failures to compare with
// what the block received.
class RecordingDelegate : public KZConnectionModelDelegate {
 public:
  bool answers(Op) const override { return true; }
  void connectionDidFinishLoading(KZConnectionModel&) override { ++finished; }
  void connection(KZConnectionModel&, const Error& error) override { failures.push_back(error); }
  int finished = 0;
  std::vector<Error> failures;
};

// The fixed seed gives the same bytes on each run. Random bytes make a lost, repeated or misplaced
// piece of a resumed download visible, which a constant filler would hide.
std::string randomContent(size_t size) {
  std::mt19937 random(42);
  std::string content(size, '\0');
  for (auto& c : content) c = char(random());
  return content;
}

class ConnectionModelTest : public kztest::CloudTest {
 protected:
  // 1,048,576 bytes, so the cuts at a half and a quarter fall at 524,288 and 262,144.
  static constexpr size_t kSize = 1 << 20;

  void SetUp() override {
    CloudTest::SetUp();
    content_ = randomContent(kSize);
  }

  HttpRequest request(const std::string& name) {
    HttpRequest r;
    // The file name is part of the URL, and with it of the local path, since that is derived from
    // the whole URL.
    r.url = cloud_->baseURL() + "files/" + name;
    // The emulator's own certificate authority has to be named, or the HTTPS connection would not
    // be accepted.
    r.tls.caFile = cloud_->caFile().string();
    r.timeout = 10;
    return r;
  }

  // A model that records every outcome and every progress report.
  std::shared_ptr<KZConnectionModel> model(const std::string& name) {
    auto m = KZConnectionModel::initWithRequest(request(name), delegate_);
    // Both blocks capture the fixture, so they may only run while the test is alive.
    m->setProgressBlock([this](const HttpProgress& p) { progress_.push_back(p); });
    m->setCompletionHandlerBlock([this](const auto& response, const auto& file, const auto& data, const auto& error) {
      std::error_code ec;
      // The check uses an error code, so a file system problem reads as false instead of throwing
      // inside the callback.
      outcomes_.push_back({response, file, data, error, file && std::filesystem::exists(*file, ec)});
    });
    return m;
  }

  bool waitForOutcomes(size_t count) {
    // outcomes_ isn't cleared between two attempts of a test, so count is the total so far: 1
    // after the failure, 2 after the resumed attempt.
    return runUntil([&] { return outcomes_.size() >= count; });
  }

  // Counts the entries of the downloads folder under the temporary directory. A folder that
  // doesn't exist yet counts as empty.
  static size_t partialFiles() {
    std::error_code ec;
    auto folder = Directories::temporary() / "downloads";
    if (!std::filesystem::exists(folder, ec)) return 0;
    return size_t(
        std::distance(std::filesystem::directory_iterator(folder, ec), std::filesystem::directory_iterator()));
  }

  void expectWholeFile(const Outcome& outcome, const KZConnectionModel& m) {
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_TRUE(outcome.data);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing a megabyte of binary
    // data.
    EXPECT_TRUE(textOf(*outcome.data) == content_);
    EXPECT_EQ(m.resultData(), outcome.data);
    ASSERT_TRUE(outcome.file);
    // The block still gets the path, although the file behind it is already gone.
    EXPECT_EQ(*outcome.file, KZConnectionModel::returnLocalFilePath(m.getUrl()));
    EXPECT_FALSE(outcome.fileExistedInBlock);  // read and removed before the block runs
    // Exactly one success in the whole test, so this helper fits tests that finish one model with
    // this delegate. Earlier failed attempts don't count.
    EXPECT_EQ(delegate_->finished, 1);
  }

  std::string content_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::vector<HttpProgress> progress_;
  std::vector<Outcome> outcomes_;
};

}  // namespace

TEST(ConnectionModelFiles, NamedByTheLowerCaseMD5OfTheWholeURL) {
  kztest::TempRoot root;
  std::string url = "https://example.com/Files/A.bin?v=1";
  auto path = KZConnectionModel::returnLocalFilePath(url);
  EXPECT_EQ(path, Directories::temporary() / md5Hex(url));
  EXPECT_EQ(path.filename().string().size(), 32u);
  // Passing false gives the same digits as the default used above.
  EXPECT_EQ(path.filename().string(), md5Hex(url, false));
  // URLs that differ only in letter case are different files.
  EXPECT_NE(path, KZConnectionModel::returnLocalFilePath("https://example.com/files/a.bin?v=1"));

  HttpRequest request;
  request.url = url;
  auto model = KZConnectionModel::initWithRequest(request, nullptr);
  // No file has been written for this URL yet; the same question must be answered with yes once
  // one lies at the derived path.
  EXPECT_FALSE(model->isExistResumeFile(request));
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next check.
  std::ofstream(path) << "x";
  EXPECT_TRUE(model->isExistResumeFile(request));

  // Resume records are stored by URL, and reading one back must give the same JSON.
  KZConnectionModel::addLocalResumeFile({{"any", 1}}, url);
  EXPECT_EQ(KZConnectionModel::localResumeFile(url), (nlohmann::json{{"any", 1}}));
}

TEST_F(ConnectionModelTest, DownloadOfAnyContentTypeArrivesAsBytesWithProgress) {
  // An HTML type must not change how the body is handled: it arrives as the same raw bytes.
  cloud_->serveFile("page.html", kzcloud::ServedFile{content_, "text/html"});
  auto m = model("page.html");
  EXPECT_EQ(m->getUrl(), request("page.html").url);
  m->start();
  ASSERT_TRUE(waitForOutcomes(1));
  expectWholeFile(outcomes_[0], *m);
  EXPECT_EQ(outcomes_[0].response->statusCode, 200);
  ASSERT_FALSE(progress_.empty());
  // The last report has to reach the full size, and none may fall behind the one before it.
  EXPECT_EQ(progress_.back().completed, int64_t(kSize));
  EXPECT_EQ(progress_.back().total, int64_t(kSize));
  for (size_t i = 1; i < progress_.size(); ++i) EXPECT_GE(progress_[i].completed, progress_[i - 1].completed);
  EXPECT_FALSE(m->isForResume());
  EXPECT_EQ(partialFiles(), 0u);
}

TEST_F(ConnectionModelTest, CutDownloadResumesFromItsResumeDataToAnIdenticalFile) {
  // The last value makes the emulator cut the connection after half the file.
  cloud_->serveFile("blob.bin", kzcloud::ServedFile{content_, "application/octet-stream", kSize / 2});
  auto m = model("blob.bin");
  m->start();
  ASSERT_TRUE(waitForOutcomes(1));
  // The failure is reported first, with the resume data kept in memory.
  ASSERT_TRUE(outcomes_[0].error);
  EXPECT_EQ(outcomes_[0].error->code, kURLErrorNetworkConnectionLost);
  EXPECT_FALSE(outcomes_[0].data);
  ASSERT_EQ(delegate_->failures.size(), 1u);
  EXPECT_EQ(delegate_->failures[0], *outcomes_[0].error);
  // The model stays resumable after the failure and holds no result data, so a caller can tell a
  // paused download from a finished one.
  EXPECT_TRUE(m->isForResume());
  ASSERT_TRUE(m->resumeData());
  EXPECT_FALSE(m->resultData());

  // What the orchestrator does when the URL is asked for again.
  progress_.clear();
  // Comes before start(): it takes the model out of the resumable state, and start() then sends
  // the request.
  m->dataTaskResume();
  EXPECT_FALSE(m->isForResume());
  m->start();
  ASSERT_TRUE(waitForOutcomes(2));
  expectWholeFile(outcomes_[1], *m);
  // 206 is Partial Content, the answer to a request for a range. A 200 would mean that the whole
  // file was sent again.
  EXPECT_EQ(outcomes_[1].response->statusCode, 206);  // only the rest was sent
  ASSERT_FALSE(progress_.empty());
  // Progress counts the bytes kept from the first attempt, so even the first report begins at half
  // or more.
  EXPECT_GE(progress_.front().completed, int64_t(kSize / 2));
  EXPECT_EQ(progress_.back().completed, int64_t(kSize));
  // One transfer that was cut and one that continued it; a hidden retry would raise the number.
  EXPECT_EQ(cloud_->fileTransfersStarted(), 2);
  EXPECT_EQ(partialFiles(), 0u);
}

TEST_F(ConnectionModelTest, CancelByUserThenAskingAgainContinuesTheTransfer) {
  kzcloud::ServedFile file{content_};
  // The emulator stops sending after a quarter but doesn't finish, so the cancel is sure to meet a
  // running transfer.
  file.stallAfter = kSize / 4;
  cloud_->serveFile("slow.bin", file);
  auto m = model("slow.bin");
  m->start();
  ASSERT_TRUE(runUntil([&] { return !progress_.empty() && progress_.back().completed >= int64_t(kSize / 4); }));
  m->cancelByUser();
  ASSERT_TRUE(waitForOutcomes(1));
  // Released only after the cancel has been reported. Any earlier, the download could run to its
  // end instead.
  cloud_->releaseStalledFiles();
  ASSERT_TRUE(outcomes_[0].error);
  EXPECT_EQ(outcomes_[0].error->code, kURLErrorCancelled);
  // This is what sets cancelByUser() apart from cancel(), which leaves nothing to resume.
  EXPECT_TRUE(m->isForResume());

  progress_.clear();
  m->dataTaskResume();
  m->start();
  ASSERT_TRUE(waitForOutcomes(2));
  expectWholeFile(outcomes_[1], *m);
  EXPECT_GE(progress_.front().completed, int64_t(kSize / 4));  // not from the start
}

TEST_F(ConnectionModelTest, ReachabilityBackResumesAPausedDownloadByItself) {
  // Installed before monitoring starts, so that the manager's first status already comes from the
  // fake. Only the reported state is offline; transfers over loopback still work.
  ReachabilityFake fake(0u);  // offline
  KZNetworkReachabilityManager::sharedManager().startMonitoring();
  ASSERT_TRUE(runUntil([] { return KZNetworkReachabilityManager::sharedManager().networkReachabilityStatus() == 0; }));

  // Cut after 349,525 bytes, so this model ends up paused while the other one finishes.
  cloud_->serveFile("blob.bin", kzcloud::ServedFile{content_, "application/octet-stream", kSize / 3});
  auto paused = model("blob.bin");
  cloud_->serveFile("other.bin", kzcloud::ServedFile{"small"});
  // Has no delegate, so its success doesn't raise the count that expectWholeFile checks for the
  // paused model.
  auto done = KZConnectionModel::initWithRequest(request("other.bin"), nullptr);
  bool otherDone = false;
  done->setCompletionHandlerBlock([&](const auto&, const auto&, const auto&, const auto&) { otherDone = true; });
  paused->start();
  done->start();
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_TRUE(runUntil([&] { return otherDone; }));
  ASSERT_TRUE(paused->isForResume());

  // A report that the network is still down starts nothing.
  int reports = 0;
  platform::ObserverToken observation(platform::NotificationCenter::defaultCenter().addObserver(
      KZNetworkingReachabilityDidChangeNotification, [&](const platform::Notification&) { ++reports; }));
  // Reachable but with a connection still required counts as offline, so the status stays 0
  // although the flags changed.
  fake.set(kReachabilityReachable | kReachabilityConnectionRequired);
  // Waits for the announcement itself, so the checks below look at the state after the change and
  // not before it.
  ASSERT_TRUE(runUntil([&] { return reports == 1; }));
  EXPECT_EQ(KZNetworkReachabilityManager::sharedManager().networkReachabilityStatus(), 0);
  EXPECT_TRUE(paused->isForResume());
  // One transfer for each of the two models so far.
  EXPECT_EQ(cloud_->fileTransfersStarted(), 2);

  // Back on Wi-Fi: the paused model resumes and reports again; the finished one starts nothing.
  fake.set(kReachabilityReachable);
  // The test doesn't call start() again; the second outcome comes from the model's own reaction.
  ASSERT_TRUE(waitForOutcomes(2));
  expectWholeFile(outcomes_[1], *paused);
  // The third transfer is the paused model's continuation. A fourth would mean that the finished
  // model had started again.
  EXPECT_EQ(cloud_->fileTransfersStarted(), 3);
}

TEST_F(ConnectionModelTest, FailuresReachTheBlockAndTheDelegateWithoutResumeData) {
  struct Case {
    std::string url;
    int64_t code;
  } cases[] = {
      {cloud_->baseURL() + "files/missing.bin", kURLErrorBadServerResponse},  // 404
      {"file:///etc/passwd", kURLErrorUnsupportedURL},                        // only http and https
      {"ftp://127.0.0.1/file", kURLErrorUnsupportedURL},
  };
  for (const auto& c : cases) {
    // Cleared for each case, because each must produce exactly one outcome and one failure.
    outcomes_.clear();
    delegate_->failures.clear();
    // Takes the certificate file and the timeout from the helper; only the URL is replaced.
    HttpRequest r = request("x");
    r.url = c.url;
    auto m = KZConnectionModel::initWithRequest(r, delegate_);
    m->setCompletionHandlerBlock([this](const auto& response, const auto& file, const auto& data, const auto& error) {
      outcomes_.push_back({response, file, data, error});
    });
    m->start();
    ASSERT_TRUE(waitForOutcomes(1)) << c.url;
    ASSERT_TRUE(outcomes_[0].error) << c.url;
    EXPECT_EQ(outcomes_[0].error->code, c.code) << c.url;
    EXPECT_FALSE(outcomes_[0].file);
    EXPECT_FALSE(outcomes_[0].data);
    // Nothing was received that could be continued, so these failures must not leave the model
    // waiting for a resume.
    EXPECT_FALSE(m->isForResume());
    EXPECT_EQ(delegate_->failures.size(), 1u);
  }

  // A finished task that names no file.
  outcomes_.clear();
  auto m = model("x");
  // Called directly with no response, error or file. The outcome must be there at once, as the
  // next line doesn't wait for it.
  m->comletionHandler(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(outcomes_.size(), 1u);
  ASSERT_TRUE(outcomes_[0].error);
  EXPECT_EQ(outcomes_[0].error->domain, "com.zq.error.downloadfile");
  EXPECT_EQ(outcomes_[0].error->domain, KZFDownloadFileErrorDomain);
  EXPECT_EQ(outcomes_[0].error->code, 5300);
  EXPECT_EQ(outcomes_[0].error->description(), "file path is nil");
  // The delegate gets the same error as the block, also for one that the model made up itself.
  EXPECT_EQ(delegate_->failures.back(), *outcomes_[0].error);
}

TEST_F(ConnectionModelTest, ModelThatGoesAwayLeavesNoPartialFile) {
  cloud_->serveFile("blob.bin", kzcloud::ServedFile{content_, "application/octet-stream", kSize / 2});
  auto m = model("blob.bin");
  m->start();
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_TRUE(m->isForResume());
  // The partial file is kept for as long as the model could still resume.
  EXPECT_EQ(partialFiles(), 1u);
  // Lets go of the model, which has to delete its partial file as it goes; the count is checked
  // right after, without waiting.
  m.reset();
  EXPECT_EQ(partialFiles(), 0u);

  // cancel() gives up for good: the running transfer stops and keeps nothing.
  kzcloud::ServedFile slow{content_};
  slow.stallAfter = kSize / 4;
  cloud_->serveFile("slow.bin", slow);
  progress_.clear();
  auto running = model("slow.bin");
  running->start();
  // Waits until bytes have arrived, so that there is a transfer under way for cancel() to throw
  // away.
  ASSERT_TRUE(runUntil([&] { return !progress_.empty(); }));
  running->cancel();
  // The failure of the first model is still in the list, so this one's outcome is the second.
  ASSERT_TRUE(waitForOutcomes(2));
  cloud_->releaseStalledFiles();
  EXPECT_EQ(outcomes_[1].error->code, kURLErrorCancelled);
  EXPECT_FALSE(running->isForResume());
  EXPECT_EQ(partialFiles(), 0u);
}
