#pragma once
// X.509 path validation with optional host-name (or IP) matching, and public-key extraction,
// for the server-trust policy.
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"

namespace KZMQTTTrust {

struct Anchors {
  std::optional<std::string> caFile;             // PEM file of trusted roots
  std::vector<platform::Bytes> certificatesDER;  // further anchors, any certificate accepted as one
};

// Validates the chain (leaf first); on success fills builtChain with the validated path, leaf first.
bool evaluate(const std::vector<platform::Bytes>& chain, const Anchors& anchors,
              const std::optional<std::string>& domain, std::vector<platform::Bytes>* builtChain);
// SubjectPublicKeyInfo of a DER certificate; nullopt when it is not one.
std::optional<platform::Bytes> publicKeyOf(const platform::Bytes& certificateDER);
bool isCertificate(const platform::Bytes& der);

}  // namespace KZMQTTTrust
