#pragma once
// An X.509 certificate read from DER or PEM.
#include <memory>
#include <string>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/Rsa.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class Certificate {
 public:
  ~Certificate();
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  static std::shared_ptr<Certificate> fromDer(const Bytes& der);
  static std::shared_ptr<Certificate> fromPem(std::string_view pem);

  Bytes der() const;
  Bytes subjectPublicKeyInfoDer() const;
  RsaKeyRef rsaPublicKey() const;  // null when the key is not RSA
  std::string subjectSummary() const;

  void* nativeHandle() const { return cert_; }  // X509*

 private:
  explicit Certificate(void* cert) : cert_(cert) {}
  void* cert_;
};

using CertificateRef = std::shared_ptr<Certificate>;

}  // namespace platform

KZ_API_END
