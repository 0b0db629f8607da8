#pragma once
// The parts of a multipart/form-data body, collected before the request is sent.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Error.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class MultipartFormData {
 public:
  struct Part {
    std::map<std::string, std::string> headers;  // extra part headers (Content-Disposition, Content-Type...)
    std::optional<std::string> name;
    std::optional<std::string> fileName;
    std::optional<std::string> mimeType;
    Bytes data;
    std::optional<std::filesystem::path> file;  // streamed from disk when set
  };

  // A file part named after the file, typed from its extension. False (and the error) when the
  // path is not a readable regular file.
  bool appendPartWithFileURL(const std::filesystem::path& file, const std::string& name,
                             OptionalError* error = nullptr);
  bool appendPartWithFileURL(const std::filesystem::path& file, const std::string& name, const std::string& fileName,
                             const std::string& mimeType, OptionalError* error = nullptr);
  void appendPartWithFileData(const Bytes& data, const std::string& name, const std::string& fileName,
                              const std::string& mimeType);
  void appendPartWithFormData(const Bytes& data, const std::string& name);
  void appendPartWithHeaders(const std::map<std::string, std::string>& headers, const Bytes& body);
  // Sends at most packetSize bytes per delay seconds.
  void throttleBandwidth(uint64_t packetSize, double delay);

  const std::vector<Part>& parts() const { return parts_; }
  // Bytes per second, 0 when unthrottled.
  uint64_t maxSendSpeed() const { return maxSendSpeed_; }

  static std::string mimeTypeForExtension(const std::string& extension);

 private:
  std::vector<Part> parts_;
  uint64_t maxSendSpeed_ = 0;
};

}  // namespace platform

KZ_API_END
