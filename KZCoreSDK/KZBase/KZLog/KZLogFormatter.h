#pragma once
// Formats one written line: time, padded level word and message, joined by " | ".
#include <cstdint>
#include <string>

#include <spdlog/formatter.h>

class KZLogFormatter final : public spdlog::formatter {
 public:
  // Facility flags: 1 error, 2 warning, 4 info, 16 verbose.
  static int flagForType(int32_t type);  // 0 when the type is not a log type
  static const char* levelWord(int flag);
  // time: seconds since 1970 with fraction, written as local "yyyy-MM-dd HH:mm:ss.SSS".
  static std::string formatLogMessage(int flag, double time, const std::string& message);

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};
