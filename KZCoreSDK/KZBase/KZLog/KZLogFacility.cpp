#include "KZLogFacility.h"

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "KZLogFormatter.h"
#include "platform/Directories.h"

namespace {
// The rolling file's own settings: 1 MiB a file, five files kept.
constexpr size_t kMaxFileSize = 1024 * 1024;
constexpr size_t kMaxFiles = 5;

// Set in a forked child, where the writer thread does not exist.
std::atomic<bool> gInForkedChild{false};

spdlog::level::level_enum levelForFlag(int flag) {
  switch (flag) {
    case 1: return spdlog::level::err;
    case 2: return spdlog::level::warn;
    case 4: return spdlog::level::info;
    default: return spdlog::level::trace;
  }
}

struct Line {
  int flag;
  spdlog::log_clock::time_point time;
  std::string message;
};
}  // namespace

namespace {
// The queue and its writer. Kept in this file's own namespace: the standard templates it
// instantiates with its lambdas (the thread, call_once) would otherwise be exported from the
// library under the facility's name.
struct LogQueue {
  // The sinks, and the right to write to them: held by the writer for each batch, and by a
  // thread that writes its own line once the writer has stopped.
  std::mutex sinksMutex;
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
  std::atomic<bool> sinkFailed{false};

  std::mutex mutex;
  std::condition_variable lineQueued;  // the writer waits here when idle
  std::condition_variable progress;    // loggers wait here for room, or for their line to be written
  std::deque<Line> queue;
  uint64_t queued = 0;   // lines ever queued
  uint64_t written = 0;  // lines ever written
  int waiting = 0;       // loggers waiting on progress
  bool writerIdle = false;
  bool stopRequested = false;
  bool writerStopped = false;
  std::once_flag writerStarted;
  std::thread writer;

  void write(const std::vector<Line>& lines) {
    std::lock_guard lock(sinksMutex);
    bool error = false;
    for (const auto& line : lines) {
      spdlog::details::log_msg msg(line.time, spdlog::source_loc{}, "kz", levelForFlag(line.flag), line.message);
      for (auto& sink : sinks) {
        try {
          sink->log(msg);
        } catch (const std::exception& e) {
          // A full disk or a closed console must not take the writer down; say it once.
          if (!sinkFailed.exchange(true)) std::fprintf(stderr, "kz log: a line could not be written: %s\n", e.what());
        }
      }
      error = error || line.flag == 1;
    }
    // An error line is on disk when its call returns.
    if (error) flushLocked();
  }

  void flushLocked() {
    for (auto& sink : sinks) {
      try {
        sink->flush();
      } catch (const std::exception&) {
      }
    }
  }

  void flushSinks() {
    std::lock_guard lock(sinksMutex);
    flushLocked();
  }

  void runWriter() {
    std::vector<Line> batch;
    std::unique_lock lock(mutex);
    for (;;) {
      if (queue.empty()) {
        if (stopRequested) {
          writerStopped = true;  // under the lock: from now on loggers write their own lines
          progress.notify_all();
          return;
        }
        // Idle: what was written reaches the files now, not when a buffer happens to fill.
        lock.unlock();
        flushSinks();
        lock.lock();
        if (!queue.empty() || stopRequested) continue;
        writerIdle = true;
        lineQueued.wait(lock, [&] { return !queue.empty() || stopRequested; });
        writerIdle = false;
        continue;
      }
      batch.assign(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
      queue.clear();
      if (waiting > 0) progress.notify_all();  // room again
      lock.unlock();
      write(batch);
      lock.lock();
      written += batch.size();
      batch.clear();
      if (waiting > 0) progress.notify_all();
    }
  }

  void startWriter() {
    std::call_once(writerStarted, [this] {
      std::lock_guard lock(mutex);  // shutDown() takes the thread under the same lock
      writer = std::thread([this] { runWriter(); });
      // A normal exit writes what is still queued. (The facility itself is never destroyed:
      // other threads may still log while the process exits.)
      std::atexit([] { KZLogFacility::shared().shutDown(); });
    });
  }
};
}  // namespace

struct KZLogFacility::State : LogQueue {};

KZLogFacility& KZLogFacility::shared() {
  static KZLogFacility* facility = [] {
    auto* f = new KZLogFacility();
    f->state_ = std::make_shared<State>();
    ::pthread_atfork(nullptr, nullptr, [] { gInForkedChild.store(true); });
    return f;
  }();
  return *facility;
}

void KZLogFacility::addSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  sink->set_formatter(std::make_unique<KZLogFormatter>());
  sink->set_level(spdlog::level::trace);
  std::lock_guard lock(state_->sinksMutex);
  state_->sinks.push_back(std::move(sink));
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

void KZLogFacility::log(int flag, std::string message, bool synchronous) {
  auto& s = *state_;
  Line line{flag, spdlog::log_clock::now(), std::move(message)};
  if (!gInForkedChild.load(std::memory_order_relaxed)) {
    s.startWriter();
    std::unique_lock lock(s.mutex);
    if (!s.writerStopped && s.queue.size() >= kQueueCapacity) {
      ++s.waiting;
      s.progress.wait(lock, [&] { return s.writerStopped || s.queue.size() < kQueueCapacity; });
      --s.waiting;
    }
    if (!s.writerStopped) {
      s.queue.push_back(std::move(line));
      const uint64_t ticket = ++s.queued;
      if (s.writerIdle) s.lineQueued.notify_one();
      if (synchronous) {
        ++s.waiting;
        s.progress.wait(lock, [&] { return s.written >= ticket; });
        --s.waiting;
      }
      return;
    }
  }
  // No writer (the process is exiting, or this is a forked child): write it here.
  s.write({line});
  s.flushSinks();
}

void KZLogFacility::flush() {
  auto& s = *state_;
  {
    std::unique_lock lock(s.mutex);
    const uint64_t ticket = s.queued;
    ++s.waiting;
    s.progress.wait(lock, [&] { return s.written >= ticket || s.writerStopped; });
    --s.waiting;
  }
  s.flushSinks();
}

void KZLogFacility::shutDown() {
  auto& s = *state_;
  if (gInForkedChild.load()) return;
  std::thread writer;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopRequested) return;
    s.stopRequested = true;
    s.lineQueued.notify_one();
    writer = std::move(s.writer);
  }
  if (writer.joinable()) writer.join();
  s.flushSinks();
}
