#include "KZLogFacility.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "KZLogFormatter.h"
#include "platform/Directories.h"

namespace {
// The rolling file's own settings: 1 MiB a file, five files kept.
constexpr size_t kMaxFileSize = 1024 * 1024;
constexpr size_t kMaxFiles = 5;
}  // namespace

namespace {
// Hands each line to every sink and counts the lines written, so that flush() can wait
// until the asynchronous queue has drained.
class FanOutSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void add(std::shared_ptr<spdlog::sinks::sink> sink) {
    std::lock_guard lock(base_sink<std::mutex>::mutex_);
    sinks_.push_back(std::move(sink));
  }
  void waitFor(uint64_t count) {
    std::unique_lock lock(countMutex_);
    countChanged_.wait(lock, [&] { return written_ >= count; });
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    for (auto& s : sinks_) s->log(msg);
    std::lock_guard lock(countMutex_);
    ++written_;
    countChanged_.notify_all();
  }
  void flush_() override {
    for (auto& s : sinks_) s->flush();
  }

 private:
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks_;
  std::mutex countMutex_;
  std::condition_variable countChanged_;
  uint64_t written_ = 0;
};
}  // namespace

struct KZLogFacility::State {
  std::mutex mutex;
  std::shared_ptr<FanOutSink> fanOut = std::make_shared<FanOutSink>();
  std::atomic<uint64_t> submitted{0};
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::logger> sync;
  std::shared_ptr<spdlog::async_logger> async;
};

KZLogFacility& KZLogFacility::shared() {
  static KZLogFacility* facility = [] {
    auto* f = new KZLogFacility();
    f->state_ = std::make_shared<State>();
    f->state_->pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
    f->state_->sync = std::make_shared<spdlog::logger>("kz-sync", f->state_->fanOut);
    f->state_->async = std::make_shared<spdlog::async_logger>("kz-async", f->state_->fanOut, f->state_->pool,
                                                              spdlog::async_overflow_policy::block);
    for (spdlog::logger* l : {f->state_->sync.get(), static_cast<spdlog::logger*>(f->state_->async.get())}) {
      l->set_level(spdlog::level::trace);
      l->flush_on(spdlog::level::err);
    }
    return f;
  }();
  return *facility;
}

void KZLogFacility::addSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  std::lock_guard lock(state_->mutex);
  sink->set_formatter(std::make_unique<KZLogFormatter>());
  state_->fanOut->add(std::move(sink));
}

void KZLogFacility::start() {
  // The log is the user's alone: its folder 0700, each file (the rolled ones too) 0600.
  const auto folder = platform::Directories::caches() / "Logs";
  platform::makePrivateDirectories(folder);
  spdlog::file_event_handlers privateFiles;
  privateFiles.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
  auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((folder / "kz.log").string(), kMaxFileSize,
                                                                     kMaxFiles, false, privateFiles);
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  addSink(file);
  addSink(console);
}

void KZLogFacility::log(int flag, const std::string& message, bool synchronous) {
  spdlog::level::level_enum level = spdlog::level::trace;
  switch (flag) {
    case 1: level = spdlog::level::err; break;
    case 2: level = spdlog::level::warn; break;
    case 4: level = spdlog::level::info; break;
    default: level = spdlog::level::trace; break;
  }
  state_->submitted.fetch_add(1);
  if (synchronous) {
    state_->sync->log(level, "{}", message);
    state_->sync->flush();
  } else {
    state_->async->log(level, "{}", message);
  }
}

void KZLogFacility::flush() {
  state_->fanOut->waitFor(state_->submitted.load());
  state_->fanOut->flush();
}
