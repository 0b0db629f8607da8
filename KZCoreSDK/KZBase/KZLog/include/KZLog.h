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

#include "platform/Export.h"

KZ_API_BEGIN

class KZLog {
 public:
  static void configureLogSystem();
  static bool isOutputOn() { return outputOn_.load(std::memory_order_relaxed); }
  // Types 1 to 4 are written; any other is dropped before its text is built.
  static bool isLogType(int32_t type) { return type >= 1 && type <= 4; }

  template <typename... Args>
  static void printLogWithType(int32_t type, const char* function, int32_t line, std::string_view format,
                               Args&&... args) {
    if (!isOutputOn() || !isLogType(type)) return;  // the format is not even evaluated then
    write(type, function ? std::string_view(function) : std::string_view(), line,
          platform::format(format, std::forward<Args>(args)...));
  }

  // As above, for the compiler's full name of the calling function (__PRETTY_FUNCTION__), which
  // names the enclosing function also from inside a lambda.
  template <typename... Args>
  static void printLogFromCaller(int32_t type, std::string_view prettyFunction, int32_t line, std::string_view format,
                                 Args&&... args) {
    if (!isOutputOn() || !isLogType(type)) return;
    write(type, callerNameView(prettyFunction), line, platform::format(format, std::forward<Args>(args)...));
  }
  // The name of the function a compiler's full function name ends in, without its class, return
  // type, parameters or enclosing lambdas: "void A::b(int)::<lambda()>" is "b".
  static std::string callerName(std::string_view functionName) { return std::string(callerNameView(functionName)); }
  static std::string_view callerNameView(std::string_view functionName);

  // Hook called with each message before it is written; does nothing.
  static void append(const std::string& message);

  // The per-day log file in the documents directory ("%ld-%ld-%ld-logfile.txt"), for a date
  // given as seconds since 1970; nothing when no date is given.
  static std::optional<std::string> logPathForDate(std::optional<double> date);
  // That file's text, or nothing when it does not exist.
  static std::optional<std::string> logForDate(std::optional<double> date);

 private:
  // Puts "function | line | text" together and hands it to the writer thread (errors: written
  // before it returns).
  static void write(int32_t type, std::string_view function, int32_t line, const std::string& text);
  static std::atomic<bool> outputOn_;
};

// The flag is tested before anything else: with logging off, the format's arguments are not
// evaluated (a message.dump() costs nothing). The caller is the function the call is written in,
// also from inside a lambda (not its operator()).
#define KZLOG(type, format, ...)                                                                            \
  do {                                                                                                      \
    if (KZLog::isOutputOn())                                                                                \
      KZLog::printLogFromCaller((type), __PRETTY_FUNCTION__, __LINE__, (format)__VA_OPT__(, ) __VA_ARGS__); \
  } while (0)
#define KZLOG_ERROR(format, ...) KZLOG(1, format __VA_OPT__(, ) __VA_ARGS__)
#define KZLOG_WARN(format, ...) KZLOG(2, format __VA_OPT__(, ) __VA_ARGS__)
#define KZLOG_INFO(format, ...) KZLOG(3, format __VA_OPT__(, ) __VA_ARGS__)
#define KZLOG_VERBOSE(format, ...) KZLOG(4, format __VA_OPT__(, ) __VA_ARGS__)

KZ_API_END
