/*
 * An abstract interface for filling a multipart upload body part by part, and an adapter that
 * implements it over a shared platform form builder. Callers append files, bytes, form fields or
 * parts with headers of their own, and the adapter passes these on to the builder it holds. Only
 * the two file-URL calls report failure; the other calls return nothing.
 */
#pragma once
// The upload body builder handed to a request description's formDataBlock.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Error.h"

namespace platform {
// A forward declaration is enough because the adapter only holds the builder through a shared_ptr;
// code that calls into the builder needs its full definition.
class MultipartFormData;
}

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

// Gives the KZMultipartFormData interface to the HTTP client's form builder.
class KZMultipartFormDataAdapter final : public KZMultipartFormData {
 public:
  // Shares ownership of the builder, which therefore lives at least as long as the adapter holds
  // it.
  explicit KZMultipartFormDataAdapter(std::shared_ptr<platform::MultipartFormData> builder)
      : formDataBlock_(std::move(builder)) {}

  bool appendPartWithFileURL(const std::filesystem::path& file, const std::string& name,
                             const std::optional<platform::Error>& error) override;
  bool appendPartWithFileURL(const std::filesystem::path& file, const std::string& name, const std::string& fileName,
                             const std::string& mimeType, const std::optional<platform::Error>& error) override;
  void appendPartWithFileData(const platform::Bytes& data, const std::string& name, const std::string& fileName,
                              const std::string& mimeType) override;
  void appendPartWithFormData(const platform::Bytes& data, const std::string& name) override;
  void appendPartWithHeaders(const std::map<std::string, std::string>& headers, const platform::Bytes& body) override;
  void throttleBandwidthWithPacketSize(uint64_t packetSize, double delay) override;

  const std::shared_ptr<platform::MultipartFormData>& formDataBlock() const { return formDataBlock_; }
  // Later appends go to the new builder. Parts already appended stay with the old one, which is
  // destroyed here if the adapter was its last owner.
  void setFormDataBlock(std::shared_ptr<platform::MultipartFormData> builder) { formDataBlock_ = std::move(builder); }

 private:
  std::shared_ptr<platform::MultipartFormData> formDataBlock_;
};
