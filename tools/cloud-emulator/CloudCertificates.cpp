/*
 * Makes a private CA and a server certificate signed by it, and writes them as PEM files for the
 * HTTPS server and its clients. Each certificate is built in the same order: makeCertificate sets
 * names, dates and key, addExtension adds the limits on use, and the signature comes last because
 * it covers all the rest. Each call makes new keys, so a client must load the ca.pem of the latest
 * call. The CA's key is not written to disk.
 */
#include "CloudCertificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace kzcloud {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The "hash" form of the subject key identifier is computed from the subject's public key, so
  // the key must be in the certificate by now.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

Cert makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, long serial) {
  Cert cert(X509_new(), X509_free);
  // Versions count from zero, so 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starts an hour in the past, so that a client whose clock is a little slow accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("KZ Cloud Emulator"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

bool writePem(const std::filesystem::path& path, const std::function<int(FILE*)>& write, mode_t mode) {
  // The mode is set on the open file before the first byte, so the key is not written under wider
  // rights left by an old file or the umask.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  ::fchmod(fileno(f), mode);
  bool ok = write(f) == 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

bool generateCertificates(const std::filesystem::path& directory, const std::vector<std::string>& names,
                          CertificateFiles& files) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  Key caKey = newKey();
  Key serverKey = newKey();
  if (!caKey || !serverKey) return false;

  Cert ca = makeCertificate(caKey.get(), "KZ Cloud Emulator CA", nullptr, 1);
  if (!addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) {
    return false;
  }

  Cert server = makeCertificate(serverKey.get(), names.empty() ? "localhost" : names.front(), ca.get(), 2);
  std::string altNames;
  for (const auto& n : names) {
    unsigned char buffer[16];
    bool ip = inet_pton(AF_INET, n.c_str(), buffer) == 1 || inet_pton(AF_INET6, n.c_str(), buffer) == 1;
    if (!altNames.empty()) altNames += ",";
    altNames += (ip ? "IP:" : "DNS:") + n;
  }
  if (!addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      (!altNames.empty() && !addExtension(server.get(), ca.get(), NID_subject_alt_name, altNames)) ||
      X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) {
    return false;
  }

  files.caFile = directory / "ca.pem";
  files.certFile = directory / "server.pem";
  files.keyFile = directory / "server.key";
  return writePem(
             files.caFile, [&](FILE* f) { return PEM_write_X509(f, ca.get()); }, 0644) &&
         writePem(
             files.certFile, [&](FILE* f) { return PEM_write_X509(f, server.get()); }, 0644) &&
         writePem(
             files.keyFile,
             [&](FILE* f) { return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); },
             0600);
}

}  // namespace kzcloud
