/*
 * Forwards each append and the bandwidth throttle to the platform form builder held in
 * formDataBlock_. A null builder is tolerated everywhere: the file-URL calls then return false and
 * the remaining calls do nothing.
 */
#include "KZMultipartFormDataAdapter.h"

#include "platform/MultipartFormData.h"

// The builder reports errors through a pointer, but the caller's error is const. A local copy is
// therefore passed as the slot, so the caller sees the bool result and never the error text.
bool KZMultipartFormDataAdapter::appendPartWithFileURL(const std::filesystem::path& file, const std::string& name,
                                                       const std::optional<platform::Error>& error) {
  if (!formDataBlock_) return false;
  platform::OptionalError slot = error;  // the builder's own error stays here
  return formDataBlock_->appendPartWithFileURL(file, name, &slot);
}

bool KZMultipartFormDataAdapter::appendPartWithFileURL(const std::filesystem::path& file, const std::string& name,
                                                       const std::string& fileName, const std::string& mimeType,
                                                       const std::optional<platform::Error>& error) {
  // Tested before the slot is made, so a missing builder gives the same false as a file the
  // builder refuses.
  if (!formDataBlock_) return false;
  platform::OptionalError slot = error;
  return formDataBlock_->appendPartWithFileURL(file, name, fileName, mimeType, &slot);
}

void KZMultipartFormDataAdapter::appendPartWithFileData(const platform::Bytes& data, const std::string& name,
                                                        const std::string& fileName, const std::string& mimeType) {
  if (formDataBlock_) formDataBlock_->appendPartWithFileData(data, name, fileName, mimeType);
}

void KZMultipartFormDataAdapter::appendPartWithFormData(const platform::Bytes& data, const std::string& name) {
  if (formDataBlock_) formDataBlock_->appendPartWithFormData(data, name);
}

void KZMultipartFormDataAdapter::appendPartWithHeaders(const std::map<std::string, std::string>& headers,
                                                       const platform::Bytes& body) {
  if (formDataBlock_) formDataBlock_->appendPartWithHeaders(headers, body);
}

void KZMultipartFormDataAdapter::throttleBandwidthWithPacketSize(uint64_t packetSize, double delay) {
  if (formDataBlock_) formDataBlock_->throttleBandwidth(packetSize, delay);
}
