// The server-trust policy on chains made for the test: evaluation, public-key and
// certificate pinning.
#include <gtest/gtest.h>

#include "KZMQTTSSLSecurityPolicy.h"
#include "MosquittoCerts.h"
#include "TempRoot.h"

using platform::Bytes;

namespace {

// Checks which server certificates the policy accepts, with certificates generated once per suite
// and shared through static members. chain() wraps what a server would present, with or without
// the CA file as trust anchor, and policy() builds a policy from a pinning mode, pins and two
// switches. One test reads the defaults and the pin list; the other runs a table of policy, chain
// and host name through evaluateServerTrust and compares the verdicts.
struct PolicyFixture : ::testing::Test {
  static inline kztest::TempDir* dir;
  static inline kztest::TestCertificates certs;
  static void SetUpTestSuite() {
    // The directory comes first because the certificates are generated into it, and it stays until
    // the suite ends because chain() hands out the path of the CA file.
    dir = new kztest::TempDir();
    certs = kztest::TestCertificates::generate(dir->path());
  }
  static void TearDownTestSuite() { delete dir; }

  platform::PeerTrust chain(std::vector<Bytes> ders, bool withCA = true) {
    return platform::PeerTrust{std::move(ders),
                               withCA ? std::optional<std::string>(certs.caFile.string()) : std::nullopt};
  }
  std::shared_ptr<KZMQTTSSLSecurityPolicy> policy(uint64_t mode, std::vector<Bytes> pins, bool allowInvalid,
                                                  bool validateChain = true) {
    // The table builds its policies before evaluating the first one, so each call must yield an
    // object of its own. The host name check keeps its default of true unless the caller clears
    // it.
    auto p = KZMQTTSSLSecurityPolicy::defaultPolicy();
    p->SSLPinningMode = mode;
    p->setPinnedCertificates(pins);
    p->allowInvalidCertificates = allowInvalid;
    p->validatesCertificateChain = validateChain;
    return p;
  }
};

TEST_F(PolicyFixture, DefaultsAndPins) {
  auto p = KZMQTTSSLSecurityPolicy::defaultPolicy();
  EXPECT_EQ(p->SSLPinningMode, KZMQTTSSLPinningModeNone);
  EXPECT_TRUE(p->validatesCertificateChain);
  EXPECT_TRUE(p->validatesDomainName);
  EXPECT_FALSE(p->allowInvalidCertificates);
  EXPECT_FALSE(p->pinnedCertificates());

  // The CA is given twice and kept once, at its first place. The three loose bytes stay in the
  // list but give no public key, hence three pins and two keys.
  p->setPinnedCertificates(std::vector<Bytes>{certs.caDER, certs.serverDER, certs.caDER, Bytes{1, 2, 3}});
  ASSERT_TRUE(p->pinnedCertificates());
  EXPECT_EQ(*p->pinnedCertificates(), (std::vector<Bytes>{certs.caDER, certs.serverDER, Bytes{1, 2, 3}}));
  EXPECT_EQ(p->pinnedPublicKeys().size(), 2u);
}

TEST_F(PolicyFixture, EvaluationTable) {
  const std::string host = "localhost";
  struct Case {
    const char* name;
    std::shared_ptr<KZMQTTSSLSecurityPolicy> policy;
    platform::PeerTrust trust;
    std::optional<std::string> domain;
    bool trusted;
  };
  auto noDomainCheck = policy(KZMQTTSSLPinningModeNone, {}, false);
  noDomainCheck->validatesDomainName = false;
  // With chain validation on, each certificate of the validated chain needs a pin. The CA file
  // completes a lone server certificate to a chain of two, so a leaf pin covers one of two and is
  // refused, while leaf and CA pins pass. With validation off the leaf pin is enough. A pinned
  // self-signed certificate still needs invalid ones to be allowed.
  const Case cases[] = {
      {"none: chain to the CA, right host", policy(0, {}, false), chain({certs.serverDER}), host, true},
      {"none: by IP", policy(0, {}, false), chain({certs.serverDER}), std::string("127.0.0.1"), true},
      {"none: wrong host", policy(0, {}, false), chain({certs.serverDER}), std::string("other.example"), false},
      {"none: host unchecked", noDomainCheck, chain({certs.serverDER}), std::string("other.example"), true},
      {"none: unknown CA", policy(0, {}, false), chain({certs.serverDER}, false), host, false},
      {"none: self-signed", policy(0, {}, false), chain({certs.selfSignedDER}), host, false},
      {"key: self-signed pinned, invalid allowed", policy(1, {certs.selfSignedDER}, true), chain({certs.selfSignedDER}),
       host, true},
      {"key: self-signed pinned, invalid refused", policy(1, {certs.selfSignedDER}, false),
       chain({certs.selfSignedDER}), host, false},
      {"key: wrong pin", policy(1, {certs.caDER}, true), chain({certs.selfSignedDER}), host, false},
      {"key: leaf pinned, chain of two validated", policy(1, {certs.serverDER}, false), chain({certs.serverDER}), host,
       false},
      {"key: leaf pinned, chain not validated", policy(1, {certs.serverDER}, false, false), chain({certs.serverDER}),
       host, true},
      {"key: leaf and CA pinned", policy(1, {certs.serverDER, certs.caDER}, false), chain({certs.serverDER}), host,
       true},
      {"key: leaf and CA pinned, CA presented", policy(1, {certs.serverDER, certs.caDER}, false),
       chain({certs.serverDER, certs.caDER}), host, true},
      // Two pinned certificates carrying one key must not stand in for the unpinned CA.
      {"key: one key pinned twice", policy(1, {certs.serverDER, certs.otherHostDER}, false), chain({certs.serverDER}),
       host, false},
      {"cert: self-signed pinned", policy(2, {certs.selfSignedDER}, true), chain({certs.selfSignedDER}), host, true},
      {"cert: other pinned", policy(2, {certs.serverDER}, true), chain({certs.selfSignedDER}), host, false},
      {"cert: invalid refused", policy(2, {certs.selfSignedDER}, false), chain({certs.selfSignedDER}), host, false},
      {"cert: pin that is no certificate", policy(2, {certs.selfSignedDER, Bytes{1}}, true),
       chain({certs.selfSignedDER}), host, false},
      {"cert: leaf only, chain validated", policy(2, {certs.serverDER}, false), chain({certs.serverDER}), host, false},
      {"cert: leaf only, chain not validated", policy(2, {certs.serverDER}, false, false), chain({certs.serverDER}),
       host, true},
      {"mode 3", policy(3, {certs.selfSignedDER}, true), chain({certs.selfSignedDER}), host, false},
  };
  // EXPECT rather than ASSERT, so one run reports each wrong row by its name.
  for (auto& c : cases) EXPECT_EQ(c.policy->evaluateServerTrust(c.trust, c.domain), c.trusted) << c.name;
}

}  // namespace
