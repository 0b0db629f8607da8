#pragma once
// The kit's one logging call. Silent until the host application calls configureLogSystem().
// Every line carries the calling function and line: use KZLOG(type, format, args...), where
// type is 1 error (written before the call returns), 2 warning, 3 info or 4 verbose.
// Outside text is always an argument ("%@"), never the format. Never log secrets.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Format.h"

class KZLog {
 public:
  static void configureLogSystem();
  static bool isOutputOn() { return outputOn_.load(std::memory_order_relaxed); }

  template <typename... Args>
  static void printLogWithType(int32_t type, const char* function, int32_t line, std::string_view format,
                               Args&&... args) {
    if (!isOutputOn()) return;  // the format is not even evaluated while logging is off
    write(type, function, line, platform::format(format, std::forward<Args>(args)...));
  }

  // Hook called with each message before it is written; does nothing.
  static void append(const std::string& message);

  // The per-day log file in the documents directory ("%ld-%ld-%ld-logfile.txt"), for a date
  // given as seconds since 1970; nothing when no date is given.
  static std::optional<std::string> logPathForDate(std::optional<double> date);
  // That file's text, or nothing when it does not exist.
  static std::optional<std::string> logForDate(std::optional<double> date);

 private:
  static void write(int32_t type, const char* function, int32_t line, const std::string& text);
  static std::atomic<bool> outputOn_;
};

#define KZLOG(type, format, ...) KZLog::printLogWithType((type), __func__, __LINE__, (format)__VA_OPT__(, ) __VA_ARGS__)
#define KZLOG_ERROR(format, ...) KZLOG(1, format __VA_OPT__(, ) __VA_ARGS__)
#define KZLOG_WARN(format, ...) KZLOG(2, format __VA_OPT__(, ) __VA_ARGS__)
#define KZLOG_INFO(format, ...) KZLOG(3, format __VA_OPT__(, ) __VA_ARGS__)
#define KZLOG_VERBOSE(format, ...) KZLOG(4, format __VA_OPT__(, ) __VA_ARGS__)
