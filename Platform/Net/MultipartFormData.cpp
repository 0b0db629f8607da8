/*
 * Collects the parts of a multipart form in parts_, in the order they are appended, and picks MIME
 * types from file extensions. File parts are checked for readability first and then keep only
 * their path, while the other parts carry their bytes. The short file overload fills in the file
 * name and type, then leaves the checking and storing to the longer one.
 */
#include "platform/MultipartFormData.h"
#include "platform/AsciiText.h"

#include <cctype>
#include <fstream>

namespace platform {

std::string MultipartFormData::mimeTypeForExtension(const std::string& extension) {
  const std::string ext = asciiLowercase(extension);
  static const std::map<std::string, std::string> types = {
      {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},       {"png", "image/png"},      {"gif", "image/gif"},
      {"txt", "text/plain"},      {"json", "application/json"}, {"html", "text/html"},     {"xml", "text/xml"},
      {"zip", "application/zip"}, {"mp4", "video/mp4"},         {"pdf", "application/pdf"}};
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool MultipartFormData::appendPartWithFileURL(const std::filesystem::path& file, const std::string& name,
                                              OptionalError* error) {
  std::string ext = file.extension().string();
  // extension() includes the dot: "photo.JPG" gives ".JPG", cut here to "JPG" and lowercased by
  // the look-up to find image/jpeg. A file without an extension gets application/octet-stream.
  if (!ext.empty()) ext.erase(0, 1);
  return appendPartWithFileURL(file, name, file.filename().string(), mimeTypeForExtension(ext), error);
}

bool MultipartFormData::appendPartWithFileURL(const std::filesystem::path& file, const std::string& name,
                                              const std::string& fileName, const std::string& mimeType,
                                              OptionalError* error) {
  std::error_code ec;
  // With an error_code, a missing path gives false instead of throwing. Opening the file as well
  // catches a regular file that this process may not read.
  bool usable = std::filesystem::is_regular_file(file, ec) && std::ifstream(file, std::ios::binary).good();
  if (!usable) {
    // Passing null for error is allowed. Either way parts_ is left as it was.
    if (error)
      *error = Error("NSCocoaErrorDomain", 260, {{kLocalizedDescriptionKey, "The file is not a readable file."}});
    return false;
  }
  Part part;
  part.name = name;
  part.fileName = fileName;
  part.mimeType = mimeType;
  part.file = file;
  parts_.push_back(std::move(part));
  return true;
}

void MultipartFormData::appendPartWithFileData(const Bytes& data, const std::string& name, const std::string& fileName,
                                               const std::string& mimeType) {
  Part part;
  part.name = name;
  part.fileName = fileName;
  part.mimeType = mimeType;
  part.data = data;
  parts_.push_back(std::move(part));
}

void MultipartFormData::appendPartWithFormData(const Bytes& data, const std::string& name) {
  Part part;
  part.name = name;
  part.data = data;
  parts_.push_back(std::move(part));
}

void MultipartFormData::appendPartWithHeaders(const std::map<std::string, std::string>& headers, const Bytes& body) {
  Part part;
  part.headers = headers;
  part.data = body;
  parts_.push_back(std::move(part));
}

void MultipartFormData::throttleBandwidth(uint64_t packetSize, double delay) {
  // A packetSize of 16384 with a delay of 0.5 gives 32768; any fraction is dropped. A zero or
  // negative delay gives 0 and avoids the division.
  maxSendSpeed_ = delay > 0 ? uint64_t(double(packetSize) / delay) : 0;
}

}  // namespace platform
