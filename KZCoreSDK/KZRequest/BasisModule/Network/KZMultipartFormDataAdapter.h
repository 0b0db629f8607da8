/*
 * An adapter that lets code written against KZMultipartFormData fill a platform form builder. The
 * builder is shared, can be read back to send the finished body, and can be exchanged during the
 * adapter's life.
 */
#pragma once
// Gives the KZMultipartFormData interface to the HTTP client's form builder.
#include <memory>

#include "KZMultipartFormData.h"
#include "platform/MultipartFormData.h"

class KZMultipartFormDataAdapter final : public KZMultipartFormData {
 public:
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

  // Returns a reference to the member itself, so a caller that needs the builder beyond a later
  // setFormDataBlock must copy the shared_ptr.
  const std::shared_ptr<platform::MultipartFormData>& formDataBlock() const { return formDataBlock_; }
  // Takes the pointer by value and moves it in; from then on appends reach the new builder only.
  void setFormDataBlock(std::shared_ptr<platform::MultipartFormData> builder) { formDataBlock_ = std::move(builder); }

 private:
  std::shared_ptr<platform::MultipartFormData> formDataBlock_;
};
