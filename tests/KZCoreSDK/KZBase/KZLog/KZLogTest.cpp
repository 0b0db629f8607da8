#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "KZDeviceFindCallbacks.h"
#include "KZLocalNetworkInfo.h"
#include "KZLog.h"
#include "KZLogFacility.h"
#include "KZLogFormatter.h"
#include "TempRoot.h"
#include "platform/Directories.h"
#include "platform/Settings.h"

namespace {

// One capture sink for the whole process: logging is switched on once and never off.
std::ostringstream& captured() {
  static std::ostringstream out;
  return out;
}

void configureOnceWithCapture() {
  static bool done = [] {
    KZLogFacility::shared().addSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(captured()));
    return true;
  }();
  (void)done;
}

std::string takeCaptured() {
  KZLogFacility::shared().flush();
  std::string text = captured().str();
  captured().str("");
  return text;
}

// A sink that holds the writer on a line until opened again: lines pile up behind it.
class GateSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void close() {
    std::lock_guard lock(gateMutex_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(gateMutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg&) override {
    std::unique_lock lock(gateMutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void flush_() override {}

 private:
  std::mutex gateMutex_;
  std::condition_variable opened_;
  bool open_ = true;
};

GateSink& gate() {
  static auto sink = [] {
    auto s = std::make_shared<GateSink>();
    KZLogFacility::shared().addSink(s);
    return s;
  }();
  return *sink;
}

// The numbers that follow each appearance of a mark, in written order.
std::vector<long> numbersAfter(const std::string& text, const std::string& mark) {
  std::vector<long> numbers;
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
    numbers.push_back(std::strtol(text.c_str() + at + mark.size(), nullptr, 10));
  return numbers;
}

std::vector<long> upTo(long count) {
  std::vector<long> numbers(size_t(count), 0);
  for (long i = 0; i < count; ++i) numbers[size_t(i)] = i;
  return numbers;
}

}  // namespace

// Runs first (tests run in declaration order within a file): nothing is written before configuring.
TEST(KZLogTest, SilentUntilConfiguredAndTheFormatIsNotEvaluated) {
  configureOnceWithCapture();
  ASSERT_FALSE(KZLog::isOutputOn());
  int evaluated = 0;
  KZLOG(1, "%@", "never");
  KZLOG(3, "%d", ++evaluated);  // an argument such as message.dump() costs nothing while off
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(takeCaptured(), "");
}

TEST(KZLogTest, CallerIsTheFunctionTheCallIsWrittenIn) {
  struct Case {
    const char* compilerName;
    const char* caller;
  } cases[] = {
      {"void KZDeviceController::publishJsonObject(const nlohmann::json&, int32_t)", "publishJsonObject"},
      {"KZDeviceController::publishJsonObject(const nlohmann::json&, int32_t)::<lambda(bool)>", "publishJsonObject"},
      {"void {anonymous}::report(int)::<lambda()>::operator()() const", "report"},
      {"auto {anonymous}::report(int)::(anonymous class)::operator()() const", "report"},
      {"int KZDeviceController::count() const", "count"},
      {"int main()", "main"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(KZLog::callerName(c.compilerName), c.caller) << c.compilerName;
}

TEST(KZLogTest, WritesTimeLevelFunctionLineAndText) {
  configureOnceWithCapture();
  kztest::TempRoot root;  // the rolling file goes under this root's caches
  KZLog::configureLogSystem();
  KZLog::configureLogSystem();  // a second call does nothing
  KZLog::printLogWithType(3, "someFunction", 12, "hello %@ %d", "world", 7);
  std::string line = takeCaptured();
  std::regex shape(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \|   Info    \| someFunction \| 12 \| hello world 7\n$)");
  EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST(KZLogTest, CallFromALambdaNamesTheEnclosingFunction) {
  configureOnceWithCapture();
  kztest::TempRoot root;
  KZLog::configureLogSystem();
  takeCaptured();
  auto report = [] { KZLOG_INFO("%@", "from a lambda"); };
  report();
  std::string line = takeCaptured();
  EXPECT_NE(line.find("| TestBody | "), std::string::npos) << line;
  EXPECT_EQ(line.find("operator()"), std::string::npos) << line;
}

TEST(KZLogTest, LevelWordsAndTypesOutsideTheTableAreDropped) {
  configureOnceWithCapture();
  KZLog::configureLogSystem();
  struct Case {
    int type;
    const char* word;
  };
  for (Case c : {Case{1, "  Error  "}, Case{2, " Warning "}, Case{3, "  Info   "}, Case{4, " Verbose "}}) {
    KZLog::printLogWithType(c.type, "f", 1, "x");
    std::string line = takeCaptured();
    EXPECT_NE(line.find(std::string(" | ") + c.word + " | f | 1 | x"), std::string::npos) << line;
  }
  for (int type : {0, 5, -1}) {
    KZLog::printLogWithType(type, "f", 1, "dropped");
    EXPECT_EQ(takeCaptured(), "");
  }
}

TEST(KZLogTest, ErrorLinesAreWrittenBeforeTheCallReturns) {
  configureOnceWithCapture();
  KZLog::configureLogSystem();
  KZLOG_ERROR("%@", "sync");
  // No flush: the synchronous logger has written already.
  EXPECT_NE(captured().str().find("sync"), std::string::npos);
  takeCaptured();
}

// Two threads log more lines than the writer's queue holds while the writer is held up: they wait
// for room, and no line is lost or comes out of its thread's order. An error line logged last is
// written last, and only once every line before it is written.
TEST(KZLogTest, ABurstBeyondTheQueueKeepsEveryLineInOrder) {
  configureOnceWithCapture();
  KZLog::configureLogSystem();
  takeCaptured();
  constexpr long kLines = 3 * long(KZLogFacility::kQueueCapacity) / 2;  // per thread
  std::atomic<long> logged{0};
  gate().close();
  // Open once the queue can hold no more (the loggers may then already wait for room).
  std::thread opener([&] {
    while (logged.load() < long(KZLogFacility::kQueueCapacity)) std::this_thread::yield();
    gate().open();
  });
  std::thread second([&] {
    for (long i = 0; i < kLines; ++i) {
      KZLOG_INFO("b %ld", i);
      ++logged;
    }
  });
  for (long i = 0; i < kLines; ++i) {
    KZLOG_INFO("a %ld", i);
    ++logged;
  }
  second.join();
  opener.join();
  KZLOG_ERROR("%@", "last");
  // No flush: the error line returned once it and everything before it were written.
  const std::string text = captured().str();
  takeCaptured();
  EXPECT_EQ(numbersAfter(text, "| a "), upTo(kLines));
  EXPECT_EQ(numbersAfter(text, "| b "), upTo(kLines));
  ASSERT_TRUE(text.ends_with("| last\n")) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
}

// A program that logs and returns from main leaves every line in its log file, also those still
// queued for the writer when main returned.
TEST(KZLogTest, ANormalExitWritesEveryQueuedLine) {
  kztest::TempDir root;
  constexpr long kLines = 5000;  // well under the rolling file's 1 MiB
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);  // the console sink's copy
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    ::execl(KZ_LOG_EXIT_WRITER, "kz_log_exit_writer", root.path().c_str(), std::to_string(kLines).c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string text;
  for (auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
    if (entry.path().filename() == "kz.log") text = platform::readFile(entry.path()).value_or("");
  EXPECT_EQ(numbersAfter(text, "| line "), upTo(kLines));
}

TEST(KZLogTest, OutsideTextIsNeverTreatedAsAFormat) {
  configureOnceWithCapture();
  KZLog::configureLogSystem();
  KZLOG_INFO("%@", "100% %s %n {}");
  EXPECT_NE(takeCaptured().find("| 100% %s %n {}"), std::string::npos);
}

TEST(KZLogTest, DeviceSideLogCallbackWritesItsTextAtInfoLevel) {
  configureOnceWithCapture();
  kztest::TempRoot root;
  KZLog::configureLogSystem();
  log_callback("device says %d 100%");  // device text is never a format
  std::string line = takeCaptured();
  EXPECT_NE(line.find("|   Info    | log_callback | "), std::string::npos) << line;
  EXPECT_NE(line.find("| device says %d 100%\n"), std::string::npos) << line;
  log_callback(nullptr);
  EXPECT_NE(takeCaptured().find("|   Info    | log_callback | "), std::string::npos);
}

TEST(KZLogTest, LocalNetworkFactsAreLoggedAtInfoLevel) {
  configureOnceWithCapture();
  kztest::TempRoot root;
  KZLog::configureLogSystem();
  platform::Settings::shared().set("KZ_INTERFACE", "lo");
  platform::Settings::shared().set("KZ_BROADCAST", "127.255.255.255");
  auto info = KZLocalNetworkInfo::getGatewayIpForCurrentWiFi();
  platform::Settings::shared().resetHostValues();
  ASSERT_EQ(info.value("interface", ""), "lo");
  std::string lines = takeCaptured();
  for (const char* text : {"| broadcast address--127.255.255.255\n", "| local device ip--127.0.0.1\n",
                           "| netmask--255.0.0.0\n", "| interface--lo\n"})
    EXPECT_NE(lines.find(text), std::string::npos) << text << " in\n" << lines;
}

TEST(KZLogTest, FormatterWritesLocalTimeWithMilliseconds) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): set before the test starts a thread that could read it
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(KZLogFormatter::formatLogMessage(2, 1614902400.25, "m"), "2021-03-05 00:00:00.250 |  Warning  | m");
}

TEST(KZLogTest, PerDayFilePathHasNoLeadingZeros) {
  kztest::TempRoot root;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): set before the test starts a thread that could read it
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  auto path = KZLog::logPathForDate(1614945600.0);  // 5 March 2021, 12:00 UTC
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (platform::Directories::documents() / "2021-3-5-logfile.txt").string());
  EXPECT_FALSE(KZLog::logPathForDate(std::nullopt));
}

TEST(KZLogTest, LogForDateReadsTheDaysFileOrGivesNothing) {
  kztest::TempRoot root;
  EXPECT_FALSE(KZLog::logForDate(1614945600.0));
  ASSERT_TRUE(platform::writeFileAtomically(*KZLog::logPathForDate(1614945600.0), "日志", 0600));
  EXPECT_EQ(KZLog::logForDate(1614945600.0), "日志");
  EXPECT_FALSE(KZLog::logForDate(std::nullopt));
}
