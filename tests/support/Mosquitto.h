#pragma once
// A real mosquitto for tests: a config in the test's own directory, free loopback ports, a
// plain listener and three TLS listeners (leaf only, leaf with its CA, self-signed), started
// and stopped by pid. Never the system service.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FreePort.h"
#include "MosquittoCerts.h"

namespace kztest {

class Mosquitto {
 public:
  struct Options {
    bool persistence = false;
    std::string extraConfig;  // appended to the general section
  };
  explicit Mosquitto(std::filesystem::path dir, Options options);
  explicit Mosquitto(std::filesystem::path dir) : Mosquitto(std::move(dir), Options{}) {}
  ~Mosquitto();
  Mosquitto(const Mosquitto&) = delete;
  Mosquitto& operator=(const Mosquitto&) = delete;

  void start();  // waits until every listener accepts connections
  void stop();   // SIGTERM and wait: persistence is saved
  void kill();   // SIGKILL
  void restart() {
    stop();
    start();
  }
  bool running() const { return pid_ > 0; }

  uint16_t port() const { return port_; }               // plain MQTT
  uint16_t tlsPort() const { return tlsPort_; }         // server.pem, leaf only
  uint16_t tlsChainPort() const { return chainPort_; }  // leaf followed by its CA
  uint16_t tlsSelfSignedPort() const { return selfPort_; }
  uint16_t tlsOtherHostPort() const { return otherHostPort_; }  // certificate for "broker.invalid"
  const TestCertificates& certificates() const { return certs_; }
  const std::filesystem::path& logFile() const { return log_; }

 private:
  void pickPorts();
  bool launch();  // false when the broker exited at start
  void writeConfig();
  std::filesystem::path dir_;
  Options options_;
  TestCertificates certs_;
  std::filesystem::path config_, log_;
  uint16_t port_, tlsPort_, chainPort_, selfPort_, otherHostPort_;
  pid_t pid_ = -1;
  bool started_ = false;  // once started, the ports are kept
};

}  // namespace kztest
