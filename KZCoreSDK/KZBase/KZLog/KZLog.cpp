#include "KZLog.h"

#include <time.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "KZLogFacility.h"
#include "KZLogFormatter.h"
#include "platform/Directories.h"

std::atomic<bool> KZLog::outputOn_{false};

void KZLog::configureLogSystem() {
  static std::once_flag once;
  std::call_once(once, [] {
    KZLogFacility::shared().start();
    outputOn_.store(true);
  });
}

void KZLog::append(const std::string&) {}

std::string_view KZLog::callerNameView(std::string_view name) {
  // Lambdas and local classes hang below the function they are written in: keep that function
  // (GCC writes "::<lambda(...)>", clang "::(anonymous class)").
  for (std::string_view local : {"::<lambda", "::(anonymous class)"})
    if (auto inner = name.find(local); inner != std::string_view::npos) name = name.substr(0, inner);
  // A member function's qualifiers follow its parameter list.
  for (std::string_view qualifier : {" const", " volatile", " &&", " &", " noexcept"})
    while (name.ends_with(qualifier)) name.remove_suffix(qualifier.size());
  // Drop the parameter list: the last top-level "(...)" (not the one of an operator()).
  if (!name.empty() && name.back() == ')') {
    int depth = 0;
    for (size_t i = name.size(); i-- > 0;) {
      if (name[i] == ')') ++depth;
      if (name[i] == '(' && --depth == 0) {
        name = name.substr(0, i);
        break;
      }
    }
  }
  // Drop the return type and the qualification.
  if (auto space = name.rfind(' '); space != std::string_view::npos) name = name.substr(space + 1);
  if (auto scope = name.rfind("::"); scope != std::string_view::npos) name = name.substr(scope + 2);
  return name;
}

void KZLog::write(int32_t type, std::string_view function, int32_t line, const std::string& text) {
  int flag = KZLogFormatter::flagForType(type);
  if (flag == 0) return;
  // "%s | %d | %@" (function, line, text), put together by hand: this runs on the logging thread.
  char number[16];
  auto end = std::to_chars(number, number + sizeof number, line).ptr;
  std::string message;
  message.reserve(function.size() + size_t(end - number) + text.size() + 6);
  message.append(function).append(" | ").append(number, end).append(" | ").append(text);
  append(message);
  KZLogFacility::shared().log(flag, std::move(message), type == 1);
}

std::optional<std::string> KZLog::logPathForDate(std::optional<double> date) {
  if (!date) return std::nullopt;
  time_t seconds = time_t(std::floor(*date));
  struct tm local {};
  localtime_r(&seconds, &local);
  std::string name = platform::format("%ld-%ld-%ld-logfile.txt", long(local.tm_year + 1900), long(local.tm_mon + 1),
                                      long(local.tm_mday));
  return (platform::Directories::documents() / name).string();
}

std::optional<std::string> KZLog::logForDate(std::optional<double> date) {
  auto path = logPathForDate(date);
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) return std::nullopt;
  auto text = platform::readFile(*path);
  if (!text) return std::nullopt;
  std::printf("%s\n", platform::format(" >>>> log : %@", *text).c_str());
  return text;
}
