#pragma once
// The screen steps of kz demo: each demo flow (examples/kz/flows, installed under share/kz/flows)
// runs headlessly in a kz app of its own, with local peers of its own, and leaves its pictures
// and trace in a folder of the output folder.
#include <filesystem>
#include <string>
#include <vector>

namespace kz {

// The demo flows, in name order; empty when none are found.
std::vector<std::filesystem::path> demoFlows();
// Runs one flow; an empty text on success, else why it failed. Pictures, trace.jsonl and the
// run's log go to outDir/<flow name>/.
std::string runDemoFlow(const std::filesystem::path& flow, const std::filesystem::path& outDir);
// A new folder for the pictures under the current directory: kz-screens-YYYYMMDD-HHMMSS.
std::filesystem::path newScreensFolder();

}  // namespace kz
