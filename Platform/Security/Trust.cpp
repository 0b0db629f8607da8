/*
 * Checks a certificate chain with OpenSSL against the given anchors or, when there are none,
 * against a CA file named in the settings. The first certificate is the one being judged; the
 * others only help to build a path and gain no trust by being in the chain. evaluate() builds its
 * OpenSSL objects anew on each call, so nothing carries over between calls.
 */
#include "platform/Trust.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/Directories.h"
#include "platform/Settings.h"

namespace platform {

Trust::Trust(std::vector<CertificateRef> chain, Policy policy, std::optional<std::string> host)
    : chain_(std::move(chain)), policy_(policy), host_(std::move(host)) {}

bool Trust::evaluate(std::string* reason) const {
  auto fail = [&](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  if (chain_.empty() || !chain_.front()) return fail("no certificate");

  X509_STORE* store = X509_STORE_new();
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  bool ok = false;
  std::string why;
  // The loop runs once; break jumps to the shared cleanup, where the free functions accept null
  // for whatever was not created.
  do {
    if (!store || !untrusted || !ctx) {
      why = "out of memory";
      break;
    }
    // Given anchors replace the CA file rather than add to it, even if all of them are null.
    if (!anchors_.empty()) {
      for (const auto& anchor : anchors_)
        if (anchor) X509_STORE_add_cert(store, static_cast<X509*>(anchor->nativeHandle()));
    } else {
      std::string caFile = Settings::shared().value("KZ_CA_FILE");
      if (caFile.empty() || regularFileProblem(caFile) || X509_STORE_load_file(store, caFile.c_str()) != 1) {
        why = "no trusted anchors";
        break;
      }
    }
    for (size_t i = 1; i < chain_.size(); ++i)
      if (chain_[i]) sk_X509_push(untrusted, static_cast<X509*>(chain_[i]->nativeHandle()));
    if (X509_STORE_CTX_init(ctx, store, static_cast<X509*>(chain_.front()->nativeHandle()), untrusted) != 1) {
      why = "cannot set up the evaluation";
      break;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    if (policy_ == Policy::SSLServer) {
      X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
      if (host_ && !host_->empty()) {
        // The IP setter fails on anything that is not an address, and the text is then set as a
        // DNS name to match.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host_->c_str()) != 1)
          X509_VERIFY_PARAM_set1_host(param, host_->c_str(), host_->size());
      }
    }
    if (X509_verify_cert(ctx) != 1) {
      why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
      break;
    }
    ok = true;
  } while (false);
  X509_STORE_CTX_free(ctx);
  // Frees only the stack: pushing took no references, and chain_ still owns the certificates.
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  return ok ? true : fail(why);
}

// Does not evaluate the chain. The result is null for an empty chain, a null first certificate or
// a key that is not RSA.
RsaKeyRef Trust::publicKey() const {
  if (chain_.empty() || !chain_.front()) return nullptr;
  return chain_.front()->rsaPublicKey();
}

}  // namespace platform
