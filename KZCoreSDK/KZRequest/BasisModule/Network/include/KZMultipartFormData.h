#pragma once
// The upload body builder handed to a request description's formDataBlock and to
// KZRequest::uploadTo's body block: the caller appends the parts of a multipart/form-data body.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Error.h"

#include "platform/Export.h"

KZ_API_BEGIN

class KZMultipartFormData {
 public:
  virtual ~KZMultipartFormData() = default;
  // The error argument is the caller's; a failure shows only as false.
  virtual bool appendPartWithFileURL(const std::filesystem::path& file, const std::string& name,
                                     const std::optional<platform::Error>& error) = 0;
  virtual bool appendPartWithFileURL(const std::filesystem::path& file, const std::string& name,
                                     const std::string& fileName, const std::string& mimeType,
                                     const std::optional<platform::Error>& error) = 0;
  virtual void appendPartWithFileData(const platform::Bytes& data, const std::string& name, const std::string& fileName,
                                      const std::string& mimeType) = 0;
  virtual void appendPartWithFormData(const platform::Bytes& data, const std::string& name) = 0;
  virtual void appendPartWithHeaders(const std::map<std::string, std::string>& headers,
                                     const platform::Bytes& body) = 0;
  virtual void throttleBandwidthWithPacketSize(uint64_t packetSize, double delay) = 0;
};

KZ_API_END
