/*
 * Turns a log entry into a line of text for the sinks. spdlog calls format() with its own level
 * and clock; format() maps the level to a facility flag, converts the clock to seconds and lets
 * formatLogMessage() build the text. The class keeps no state, so the static helpers can also be
 * called on their own.
 */
#include "KZLogFormatter.h"

#include <time.h>

#include <chrono>
#include <cmath>

#include "platform/Format.h"

int KZLogFormatter::flagForType(int32_t type) {
  switch (type) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 16;
    default: return 0;
  }
}

const char* KZLogFormatter::levelWord(int flag) {
  switch (flag) {
    case 1: return "  Error  ";
    case 2: return " Warning ";
    case 4: return "  Info   ";
    case 16: return " Verbose ";
    default: return "         ";
  }
}

std::string KZLogFormatter::formatLogMessage(int flag, double time, const std::string& message) {
  time_t seconds = time_t(std::floor(time));
  // Flooring also suits times before 1970: -0.25 gives second -1 and 750 ms.
  int millis = int((time - std::floor(time)) * 1000.0);
  // Just below zero the fraction can round to a whole second; the cap keeps three digits.
  if (millis > 999) millis = 999;
  struct tm local {};
  localtime_r(&seconds, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  return platform::format("%@ | %@ | %@", stamp, levelWord(flag), message);
}

void KZLogFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  int flag = 16;
  switch (msg.level) {
    case spdlog::level::err:
    case spdlog::level::critical: flag = 1; break;
    case spdlog::level::warn: flag = 2; break;
    case spdlog::level::info: flag = 4; break;
    // spdlog's trace and debug levels end up here, as verbose.
    default: flag = 16; break;
  }
  double time = std::chrono::duration<double>(msg.time.time_since_epoch()).count();
  std::string line = formatLogMessage(flag, time, std::string(msg.payload.data(), msg.payload.size()));
  // spdlog sinks write the buffer as it is, so the line break has to come from here.
  line.push_back('\n');
  dest.append(line.data(), line.data() + line.size());
}

std::unique_ptr<spdlog::formatter> KZLogFormatter::clone() const { return std::make_unique<KZLogFormatter>(); }
