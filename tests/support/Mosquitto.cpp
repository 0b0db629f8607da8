#include "Mosquitto.h"

#include <fcntl.h>
#include <sys/prctl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace kztest {

namespace {
bool accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}
}  // namespace

Mosquitto::Mosquitto(std::filesystem::path dir, Options options) : dir_(std::move(dir)), options_(std::move(options)) {
  std::filesystem::create_directories(dir_);
  certs_ = TestCertificates::generate(dir_ / "certs");
  pickPorts();
}

void Mosquitto::pickPorts() {
  auto ports = kztest::freePorts(5);
  port_ = ports[0];
  tlsPort_ = ports[1];
  chainPort_ = ports[2];
  selfPort_ = ports[3];
  otherHostPort_ = ports[4];
  writeConfig();
}

Mosquitto::~Mosquitto() {
  if (pid_ > 0) kill();
}

void Mosquitto::writeConfig() {
  config_ = dir_ / "mosquitto.conf";
  log_ = dir_ / "mosquitto.log";
  std::ofstream out(config_);
  // Started as root, mosquitto would switch to its own user, which cannot enter this
  // private directory: keep the invoking user instead.
  if (::geteuid() == 0) out << "user root\n";
  out << "log_dest file " << log_.string() << "\n"
      << "log_type all\n"
      << "allow_anonymous true\n"
      << "per_listener_settings false\n";
  if (options_.persistence) {
    out << "persistence true\n"
        << "persistence_location " << (dir_ / "db").string() << "/\n"
        << "autosave_interval 1\n";
    std::filesystem::create_directories(dir_ / "db");
  }
  out << options_.extraConfig << "\n";
  out << "listener " << port_ << " 127.0.0.1\n";
  auto tls = [&](uint16_t port, const std::filesystem::path& cert, const std::filesystem::path& key) {
    out << "listener " << port << " 127.0.0.1\n"
        << "certfile " << cert.string() << "\n"
        << "keyfile " << key.string() << "\n"
        << "tls_version tlsv1.2\n";
  };
  tls(tlsPort_, certs_.serverCert, certs_.serverKey);
  tls(chainPort_, certs_.serverChain, certs_.serverKey);
  tls(selfPort_, certs_.selfSignedCert, certs_.selfSignedKey);
  tls(otherHostPort_, certs_.otherHostCert, certs_.serverKey);
}

void Mosquitto::start() {
  if (pid_ > 0) return;
  // A free port can be taken by another process between our look and the broker's bind. The
  // first start then picks new ports and tries again; a restart keeps its ports (clients come
  // back to them), and tries again while the old broker's ports are being released.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (launch()) {
      started_ = true;
      return;
    }
    if (started_)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a peer's start-up, not a test clock
    else
      pickPorts();
  }
  throw std::runtime_error("mosquitto exited at start; see " + log_.string());
}

bool Mosquitto::launch() {
  // The broker's output goes to a log file beside its config, not to the test's own pipes, and
  // the broker dies with the test process: a test killed by a time-out leaves nothing behind.
  const std::string logPath = (config_.parent_path() / "mosquitto.log").string();
  int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the test is already gone
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
    }
    ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", config_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (log >= 0) ::close(log);
  // Wait for the listeners: a broker takes a few milliseconds to bind.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;  // most often: a port was taken meanwhile ("Address already in use")
    }
    if (accepts(port_) && accepts(tlsPort_) && accepts(chainPort_) && accepts(selfPort_) && accepts(otherHostPort_)) {
      // Listening on all of them, or someone else is on one: only the broker's survival tells.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill();
  throw std::runtime_error("mosquitto did not start listening");
}

void Mosquitto::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void Mosquitto::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace kztest
