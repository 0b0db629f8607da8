// The publisher of the no-loss test, run as a child process so that the test can kill it:
// it publishes the numbers 0 to count - 1, odd ones at QoS 1 and even ones at QoS 2, through
// a session without clean session whose flows live in the SQLite store, reconnects whenever
// the connection ends, and exits 0 once every number is handed over and its store is empty.
//
//   kz_mqtt_noloss_publisher <port> <client id> <root dir> <count>
//
// Its session timers run on a manual clock that this program moves ten times faster than
// real time, so the 20 s resend, the keep-alive and the 1 s flow timer play out in seconds.
// The clock and the next number are kept in <root dir>/progress, written right after each
// publish returns (before the run loop turns again, so the flow of that number cannot have
// been acknowledged and deleted yet): a restarted publisher goes on from there.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "KZMQTTCoreDataPersistence.h"
#include "KZMQTTSession.h"
#include "platform/Clock.h"
#include "platform/Directories.h"
#include "platform/RunLoop.h"

namespace {

constexpr double kSpeedUp = 10;
constexpr double kStep = 0.01;       // real seconds per turn
constexpr size_t kMostQueued = 300;  // flows kept in the store at once, far below its limit

double realWall() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

struct Progress {
  long next = 0;
  double wall = 0;
};

Progress readProgress(const std::filesystem::path& file) {
  Progress p;
  std::ifstream in(file);
  in >> p.next >> p.wall;
  return p;
}

void writeProgress(const std::filesystem::path& file, const Progress& p) {
  auto temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out.precision(17);
    out << p.next << " " << p.wall << "\n";
  }
  std::filesystem::rename(temp, file);  // a kill leaves the old file or the new one, never half
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <port> <client id> <root dir> <count>\n", argv[0]);
    return 2;
  }
  const uint32_t port = uint32_t(std::stoul(argv[1]));
  const std::string clientId = argv[2];
  const std::filesystem::path root = argv[3];
  const long count = std::stol(argv[4]);
  const auto progressFile = root / "progress";

  platform::Directories::setRoot(root);
  Progress progress = readProgress(progressFile);
  // Deadlines are stored as wall-clock times of this fast clock: a restart goes on from the
  // time its predecessor reached, never back.
  auto clock = std::make_shared<platform::ManualClock>(std::max(realWall(), progress.wall), 1000.0);
  platform::Clock::install(clock);

  auto store = std::make_shared<KZMQTTCoreDataPersistence>();
  store->setPersistent(true);
  auto session = KZMQTTSession::initWithClientId(clientId, std::nullopt, std::nullopt, 10, false);
  session->persistence = store;

  // The number after the last recorded one may already be in the store if the previous
  // publisher died between its publish and its progress write.
  for (auto& flow : store->allFlowsforClientId(clientId, false))
    if (flow->data() && *flow->data() == platform::bytesOf(std::to_string(progress.next))) ++progress.next;

  auto& loop = platform::RunLoop::current();
  double connectStarted = -1;
  for (;;) {
    const int64_t status = session->status();
    if (status == KZMQTTSessionStatusCreated || status == KZMQTTSessionStatusClosed) {
      session->connectToHost("127.0.0.1", port);
      connectStarted = clock->monotonic();
    } else if (status == KZMQTTSessionStatusConnecting && clock->monotonic() - connectStarted > 20) {
      session->close();
    }
    if (session->status() == KZMQTTSessionStatusConnected) {
      for (int burst = 0; burst < 4 && progress.next < count; ++burst) {
        if (store->allFlowsforClientId(clientId, false).size() >= kMostQueued) break;
        const uint8_t qos = progress.next % 2 ? 1 : 2;
        const uint16_t mid = session->publishData(platform::bytesOf(std::to_string(progress.next)),
                                                  qos == 1 ? "kz/noloss/q1" : "kz/noloss/q2", false, qos);
        if (mid == 0) break;  // refused by the store: try again later
        ++progress.next;
        progress.wall = clock->now();
        writeProgress(progressFile, progress);
      }
      if (progress.next >= count && store->allFlowsforClientId(clientId, false).empty() &&
          store->allFlowsforClientId(clientId, true).empty()) {
        session->close();
        loop.runUntil([&] { return session->status() == KZMQTTSessionStatusClosed; }, 5);
        return 0;
      }
    }
    loop.runFor(kStep);
    clock->advance(kStep * kSpeedUp);
    progress.wall = clock->now();
    writeProgress(progressFile, progress);
  }
}
