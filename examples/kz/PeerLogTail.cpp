#include "PeerLogTail.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/JsonLimits.h"

namespace kz {

bool isSecretName(const std::string& name) {
  std::string lower;
  for (unsigned char c : name)
    if (std::isalnum(c)) lower += static_cast<char>(std::tolower(c));
  for (const char* word : {"token", "sign", "key", "secret", "pwd", "password", "checkcode"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

nlohmann::json redactSecrets(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, item] : value.items())
      out[name] = isSecretName(name) ? nlohmann::json("***") : redactSecrets(item);
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(redactSecrets(item));
    return out;
  }
  return value;
}

nlohmann::json PeerLogTail::take() {
  nlohmann::json lines = nlohmann::json::array();
  std::ifstream in(path_, std::ios::binary);
  if (!in) return lines;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // a line still being written: taken next time
    offset_ += line.size() + 1;
    if (line.empty()) continue;
    auto value = platform::parseJsonBounded(line);
    if (value.is_discarded())
      lines.push_back(line);
    else
      lines.push_back(redactSecrets(value));
  }
  return lines;
}

void PeerLogTail::skipToEnd() {
  std::error_code ec;
  auto size = std::filesystem::file_size(path_, ec);
  offset_ = ec ? 0 : size;
}

}  // namespace kz
