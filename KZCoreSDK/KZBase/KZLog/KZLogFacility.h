#pragma once
// The logging facility behind KZLog: a rolling file under the caches directory and the console,
// sharing one formatter; errors go through a synchronous logger, the rest through an asynchronous one.
#include <memory>
#include <string>

#include <spdlog/sinks/sink.h>

class KZLogFacility {
 public:
  static KZLogFacility& shared();
  void start();                                             // adds the file and console loggers; once
  void addSink(std::shared_ptr<spdlog::sinks::sink> sink);  // tests
  void log(int flag, const std::string& message, bool synchronous);
  void flush();

 private:
  KZLogFacility() = default;
  struct State;
  std::shared_ptr<State> state_;
};
