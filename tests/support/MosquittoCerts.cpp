/*
 * Builds a small set of P-256 keys and X.509 certificates in memory with OpenSSL, then writes them
 * as PEM and PKCS#12 files and keeps DER copies of some. Two self-signed CAs come first, because a
 * CA's certificate and key are needed to sign the leaves. The returned struct holds only paths and
 * bytes, so every OpenSSL object is freed before it is handed back.
 */
#include "MosquittoCerts.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace kztest {

namespace {

EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }

// The context gives OpenSSL the subject and issuer certificates that some extension values are
// computed from. X509_add_ext stores a copy, so the extension made here is freed.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate: its own name becomes the issuer name and its own
// key signs. The caller owns the result.
X509* makeCert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca, long serial,
               const char* altNames = "DNS:localhost,IP:127.0.0.1") {
  X509* cert = X509_new();
  // The version field counts from zero: 2 means X.509 v3, the version that carries extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, which tolerates a clock slightly behind, until 30 days (2,592,000
  // seconds) from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* issuerCert = issuer ? issuer : cert;
  if (ca) {
    addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert, issuerCert, NID_basic_constraints, "CA:FALSE");
    addExtension(cert, issuerCert, NID_subject_alt_name, altNames);
    addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth,clientAuth");
  }
  // "hash" derives the identifier from the public key, so the key has to be set before this.
  addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
  // The signature covers all the fields above; changing one afterwards would invalidate it.
  X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
  return cert;
}

// Certificates land in the file in list order; a TLS server's chain file needs its leaf first.
void writePem(const std::filesystem::path& path, std::initializer_list<X509*> certs) {
  FILE* f = std::fopen(path.c_str(), "w");
  for (X509* c : certs) PEM_write_X509(f, c);
  std::fclose(f);
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

platform::Bytes der(X509* cert) {
  unsigned char* out = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, and it must be released with
  // OPENSSL_free.
  int n = i2d_X509(cert, &out);
  platform::Bytes bytes(out, out + n);
  OPENSSL_free(out);
  return bytes;
}

}  // namespace

TestCertificates TestCertificates::generate(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  TestCertificates t;
  EVP_PKEY* caKey = newKey();
  X509* ca = makeCert("KZ Test CA", caKey, nullptr, nullptr, true, 1);
  EVP_PKEY* otherKey = newKey();
  X509* other = makeCert("KZ Other CA", otherKey, nullptr, nullptr, true, 2);
  EVP_PKEY* serverKey = newKey();
  X509* server = makeCert("localhost", serverKey, ca, caKey, false, 3);
  EVP_PKEY* selfKey = newKey();
  X509* self = makeCert("localhost", selfKey, nullptr, nullptr, false, 4);
  // Shares the server's key and CA and differs in its names, so its chain verifies against the CA
  // while a host check for localhost fails. It needs no key file of its own.
  X509* otherHost = makeCert("broker.invalid", serverKey, ca, caKey, false, 6, "DNS:broker.invalid");
  EVP_PKEY* clientKey = newKey();
  X509* client = makeCert("kz client", clientKey, ca, caKey, false, 5);

  t.caFile = dir / "ca.pem";
  t.otherCaFile = dir / "other-ca.pem";
  t.serverCert = dir / "server.pem";
  t.serverChain = dir / "server-chain.pem";
  t.serverKey = dir / "server.key";
  t.otherHostCert = dir / "other-host.pem";
  t.selfSignedCert = dir / "self.pem";
  t.selfSignedKey = dir / "self.key";
  t.clientP12 = dir / "client.p12";
  writePem(t.caFile, {ca});
  writePem(t.otherCaFile, {other});
  writePem(t.serverCert, {server});
  writePem(t.serverChain, {server, ca});
  writeKey(t.serverKey, serverKey);
  writePem(t.otherHostCert, {otherHost});
  writePem(t.selfSignedCert, {self});
  writeKey(t.selfSignedKey, selfKey);
  // The null argument leaves the CA out of the bundle; the zeros choose the library's default
  // algorithms and iteration counts.
  PKCS12* p12 = PKCS12_create("secret", "kz client", clientKey, client, nullptr, 0, 0, 0, 0, 0);
  FILE* f = std::fopen(t.clientP12.c_str(), "wb");
  i2d_PKCS12_fp(f, p12);
  std::fclose(f);
  PKCS12_free(p12);
  t.caDER = der(ca);
  t.serverDER = der(server);
  t.selfSignedDER = der(self);
  t.otherCaDER = der(other);
  t.otherHostDER = der(otherHost);

  for (X509* c : {ca, other, server, self, client, otherHost}) X509_free(c);
  for (EVP_PKEY* k : {caKey, otherKey, serverKey, selfKey, clientKey}) EVP_PKEY_free(k);
  return t;
}

}  // namespace kztest
