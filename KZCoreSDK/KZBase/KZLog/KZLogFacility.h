#pragma once
// The logging facility behind KZLog: a rolling file under the caches directory and the console,
// sharing one formatter. Lines are written by one writer thread in the order they were logged,
// through a bounded queue (a full queue makes the logging thread wait: no line is dropped); an
// error line returns once it is written. What is queued at a normal exit is written before the
// process ends.
#include <cstddef>
#include <memory>
#include <string>

#include <spdlog/sinks/sink.h>

class KZLogFacility {
 public:
  // Lines waiting for the writer. A burst beyond this makes the logging threads wait rather than
  // grow the queue without bound or drop lines.
  static constexpr size_t kQueueCapacity = 8192;

  static KZLogFacility& shared();
  void start();                                             // adds the file and console sinks; once
  void addSink(std::shared_ptr<spdlog::sinks::sink> sink);  // tests
  // flag: 1 error, 2 warning, 4 info, 16 verbose. A synchronous line returns once it and every
  // line before it are written.
  void log(int flag, std::string message, bool synchronous);
  // Waits until every line logged so far is written, then flushes the sinks.
  void flush();
  // Writes what is queued and stops the writer; later lines are written by the thread that logs
  // them. Runs at exit.
  void shutDown();

 private:
  KZLogFacility() = default;
  struct State;
  std::shared_ptr<State> state_;
};
