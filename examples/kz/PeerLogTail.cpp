/*
 * Follows a growing log by byte offset: take() reopens the file on each call and advances the
 * offset past the complete lines it reads, while skipToEnd() sets it to the file's current size.
 */
#include "PeerLogTail.h"

#include <fstream>

#include "platform/JsonLimits.h"

namespace kz {

nlohmann::json PeerLogTail::take() {
  nlohmann::json lines = nlohmann::json::array();
  std::ifstream in(path_, std::ios::binary);
  if (!in) return lines;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // a line still being written: taken next time
    // The extra 1 is the newline that getline drops.
    offset_ += line.size() + 1;
    if (line.empty()) continue;
    auto value = platform::parseJsonBounded(line);
    if (value.is_discarded())
      lines.push_back(line);
    else
      lines.push_back(value);
  }
  return lines;
}

void PeerLogTail::skipToEnd() {
  std::error_code ec;
  auto size = std::filesystem::file_size(path_, ec);
  offset_ = ec ? 0 : size;
}

}  // namespace kz
