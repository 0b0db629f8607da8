/*
 * Lists the flow files and runs one of them in a child process of the same kz executable, so a
 * crash in a flow does not end the caller. Flows are looked for in a settings override, then the
 * installed tree, then a source folder if one was compiled in. Each run gets its own folder and
 * log, and on failure the reason is read back out of that log.
 */
#include "KzDemoScreens.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "KzChildProcess.h"
#include "platform/Settings.h"

#ifndef KZ_INSTALL_DATADIR
#define KZ_INSTALL_DATADIR "share"
#endif

namespace fs = std::filesystem;

namespace kz {

namespace {

fs::path flowsFolder() {
  // The override is returned without checking that it exists; demoFlows then finds nothing.
  if (auto dir = platform::Settings::shared().get("KZ_FLOWS_DIR"); dir && !dir->empty()) return *dir;
  std::error_code ec;
  const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
  // With the default data folder, a binary at /opt/kz/bin/kz looks in /opt/kz/share/kz/flows.
  fs::path installed = bin.parent_path() / KZ_INSTALL_DATADIR / "kz" / "flows";
  if (fs::is_directory(installed, ec)) return installed;
#ifdef KZ_SOURCE_FLOWS_DIR
  return KZ_SOURCE_FLOWS_DIR;
#else
  return installed;
#endif
}

// The message of the last error line ({"code":...,"message":...}) in the run's log.
std::string lastError(const fs::path& log) {
  std::ifstream in(log);
  std::string line, message;
  while (std::getline(in, line)) {
    auto start = line.find("\"message\":\"");
    // A line counts when it begins with the code key, and a later match overwrites an earlier one,
    // so the last error wins.
    if (line.rfind("{\"code\"", 0) != 0 || start == std::string::npos) continue;
    start += 11;
    auto end = line.find("\"}", start);
    message = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return message;
}

}  // namespace

std::vector<fs::path> demoFlows() {
  std::vector<fs::path> flows;
  std::error_code ec;
  // Passing ec makes a missing folder give an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(flowsFolder(), ec))
    if (entry.path().extension() == ".yaml") flows.push_back(entry.path());
  // Directory order is unspecified; sorting makes the sequence repeatable.
  std::sort(flows.begin(), flows.end());
  return flows;
}

std::string runDemoFlow(const fs::path& flow, const fs::path& outDir) {
  const fs::path folder = outDir / flow.stem();
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path log = folder / "run.log";
  // Each flow meets fresh local peers: the settings of the user's own cloud stay out of it. They
  // are left out of the child's environment, not unset in ours, which the kit's threads read.
  const std::vector<std::string> userCloud = {"KZ_BASE_URL", "KZ_APP_ID",      "KZ_APP_KEY", "KZ_TOKEN",
                                              "KZ_CA_FILE",  "KZ_BROKER_CERT", "KZ_DATA_DIR"};
  const fs::path kz = fs::read_symlink("/proc/self/exe", ec);
  if (runToCompletion(kz, {"app", "--headless", "--flow", flow.string(), "--out", folder.string()}, log, userCloud))
    return "";
  auto message = lastError(log);
  return (message.empty() ? "the flow failed" : message) + " (see " + log.string() + ")";
}

fs::path newScreensFolder() {
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return fs::current_path() / (std::string("kz-screens-") + stamp);
}

}  // namespace kz
