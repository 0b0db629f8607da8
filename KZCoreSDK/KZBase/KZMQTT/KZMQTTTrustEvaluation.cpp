/*
 * Checks a server's certificate chain with OpenSSL and extracts public keys for pinning.
 * Certificates come in as DER bytes and pass through parse(), which the public functions share.
 * evaluate() builds a trust store from the given anchors, verifies the leaf with the other
 * certificates as untrusted helpers, and can hand back the path it found.
 */
#include "KZMQTTTrustEvaluation.h"

#include <arpa/inet.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

using platform::Bytes;

namespace KZMQTTTrust {

namespace {
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr parse(const Bytes& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, long(der.size()));
  // d2i_X509 stops at the end of the certificate and moves p there, so bytes left over mean that
  // the input is not exactly one certificate.
  if (x && p != der.data() + der.size()) {
    X509_free(x);
    return nullptr;
  }
  return X509Ptr(x);
}

Bytes encode(X509* x) {
  unsigned char* out = nullptr;
  int n = i2d_X509(x, &out);
  Bytes bytes;
  if (n > 0) bytes.assign(out, out + n);
  OPENSSL_free(out);
  return bytes;
}

bool isIP(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}
}  // namespace

bool isCertificate(const Bytes& der) { return parse(der) != nullptr; }

std::optional<Bytes> publicKeyOf(const Bytes& certificateDER) {
  auto cert = parse(certificateDER);
  if (!cert) return std::nullopt;
  // The key is borrowed from the certificate and must not be freed here.
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  if (!key) return std::nullopt;
  unsigned char* out = nullptr;
  int n = i2d_PUBKEY(key, &out);
  if (n <= 0) return std::nullopt;
  Bytes bytes(out, out + n);
  OPENSSL_free(out);
  return bytes;
}

bool evaluate(const std::vector<Bytes>& chain, const Anchors& anchors, const std::optional<std::string>& domain,
              std::vector<Bytes>* builtChain) {
  if (chain.empty()) return false;
  auto leaf = parse(chain.front());
  if (!leaf) return false;
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  // Entries that do not parse are skipped. release() hands each certificate to the stack, which
  // frees it at the end.
  for (size_t i = 1; i < chain.size(); ++i)
    if (auto c = parse(chain[i])) sk_X509_push(untrusted, c.release());
  X509_STORE* store = X509_STORE_new();
  if (anchors.caFile && !anchors.caFile->empty()) X509_STORE_load_file(store, anchors.caFile->c_str());
  // The store takes its own reference, so the local pointer may free its one.
  for (auto& der : anchors.certificatesDER)
    if (auto c = parse(der)) X509_STORE_add_cert(store, c.get());
  // Pinned anchors need not be self-signed roots.
  if (!anchors.certificatesDER.empty()) X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);

  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  bool ok = false;
  if (ctx && X509_STORE_CTX_init(ctx, store, leaf.get(), untrusted) == 1) {
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    if (domain) {
      // An address must be matched against the certificate's IP entries, not its host names.
      if (isIP(*domain))
        X509_VERIFY_PARAM_set1_ip_asc(param, domain->c_str());
      else
        X509_VERIFY_PARAM_set1_host(param, domain->c_str(), domain->size());
    }
    ok = X509_verify_cert(ctx) == 1;
    if (ok && builtChain) {
      builtChain->clear();
      STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx);
      // The built chain belongs to ctx, so it is encoded before ctx is freed. On failure
      // builtChain is left unchanged.
      for (int i = 0; built && i < sk_X509_num(built); ++i) builtChain->push_back(encode(sk_X509_value(built, i)));
    }
  }
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  sk_X509_pop_free(untrusted, X509_free);
  return ok;
}

}  // namespace KZMQTTTrust
