// Subcommands whose kit side is not in this build yet.
#include "KzCommand.h"

namespace kz {

namespace {
int notYet(const char* command) {
  return printError(platform::Error("kz", -1, {{"msg", std::string(command) + " is not available in this build"}}));
}
}  // namespace

int runRequest(const Arguments&) { return notYet("request"); }
int runControl(const Arguments&) { return notYet("control"); }
int runDemo(const Arguments&) { return notYet("demo"); }

}  // namespace kz
