#pragma once
// A throw-away CA and a server certificate signed by it, made at start so that the emulator
// speaks real, verifiable TLS on loopback.
#include <filesystem>
#include <string>
#include <vector>

namespace kzcloud {

struct CertificateFiles {
  std::filesystem::path caFile;    // PEM, what a client trusts
  std::filesystem::path certFile;  // PEM, the server's certificate
  std::filesystem::path keyFile;   // PEM, the server's private key (0600)
};

// Names may be DNS names or IP literals; they become the certificate's subjectAltNames.
// Returns false when OpenSSL fails or a file cannot be written.
bool generateCertificates(const std::filesystem::path& directory, const std::vector<std::string>& names,
                          CertificateFiles& files);

}  // namespace kzcloud
