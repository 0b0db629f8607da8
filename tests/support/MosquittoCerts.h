#pragma once
// Certificates made fresh for each test run: a CA, a server certificate it signs (for
// "localhost" and 127.0.0.1), a self-signed server certificate, and an unrelated CA.
#include <filesystem>
#include <string>

#include "platform/Bytes.h"

namespace kztest {

struct TestCertificates {
  std::filesystem::path caFile;       // PEM: the CA that signs server.pem
  std::filesystem::path otherCaFile;  // PEM: a CA that signed nothing here
  std::filesystem::path serverCert;   // PEM: leaf only
  std::filesystem::path serverChain;  // PEM: leaf followed by the CA
  std::filesystem::path serverKey;
  std::filesystem::path otherHostCert;   // PEM: signed by the CA for "broker.invalid" only
  std::filesystem::path selfSignedCert;  // PEM: self-signed, for localhost and 127.0.0.1
  std::filesystem::path selfSignedKey;
  std::filesystem::path clientP12;  // PKCS#12 client identity, passphrase "secret"
  platform::Bytes caDER, serverDER, selfSignedDER, otherCaDER, otherHostDER;

  // Writes every file into dir (made if missing).
  static TestCertificates generate(const std::filesystem::path& dir);
};

}  // namespace kztest
