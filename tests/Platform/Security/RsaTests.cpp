// RSA keys are made with the openssl tool and every cipher text is checked by it in the other direction.
#include <gtest/gtest.h>

#include "OpensslTool.h"
#include "TempRoot.h"
#include "platform/Base64.h"
#include "platform/Certificate.h"
#include "platform/Rsa.h"
#include "platform/Settings.h"
#include "platform/Trust.h"

using namespace platform;
using kztest::runOpenssl;
using kztest::slurp;
using kztest::spit;

namespace {

// Makes a fresh 1024-bit key for each test and writes it in the forms the tests read. A failed
// ASSERT in SetUp keeps the test body from running on missing files.
class RsaToolKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + path("key.pem")));
    ASSERT_TRUE(runOpenssl("pkey -in " + path("key.pem") + " -pubout -out " + path("pub.pem")));
    // This is the bare PKCS#1 public key, while pub.pem above wraps the same key in a
    // SubjectPublicKeyInfo.
    ASSERT_TRUE(runOpenssl("rsa -in " + path("key.pem") + " -RSAPublicKey_out -outform DER -out " + path("pub1.der")));
    // The -traditional switch gives the PKCS#1 private form instead of PKCS#8.
    ASSERT_TRUE(runOpenssl("rsa -in " + path("key.pem") + " -traditional -outform DER -out " + path("key1.der")));
    // Self-signed, so the certificate can serve as its own anchor; the trust test relies on the
    // name kz.test.
    ASSERT_TRUE(runOpenssl("req -x509 -new -key " + path("key.pem") + " -subj /CN=kz.test -days 2 -outform DER -out " +
                           path("cert.der")));
  }
  std::string path(const char* name) const { return (dir_.path() / name).string(); }
  Bytes file(const char* name) const { return bytesOf(slurp(dir_.path() / name)); }

  // Decrypts with the tool; empty on failure.
  std::string toolDecrypt(const Bytes& cipher) {
    // Files carry the data to and from the tool, so cipher bytes never pass through the command
    // line.
    spit(dir_.path() / "in.bin", textOf(cipher));
    if (!runOpenssl("pkeyutl -decrypt -inkey " + path("key.pem") + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
                    path("in.bin") + " -out " + path("out.bin")))
      return "";
    return slurp(dir_.path() / "out.bin");
  }

  kztest::TempDir dir_;
};

}  // namespace

TEST_F(RsaToolKey, ReadsEveryFormOfTheSameKey) {
  auto fromPem = RsaKey::fromPemText(slurp(dir_.path() / "pub.pem"), false);
  auto fromPkcs1 = RsaKey::fromPkcs1PublicDer(file("pub1.der"));
  auto privatePem = RsaKey::fromPemText(slurp(dir_.path() / "key.pem"), true);
  auto privatePkcs1 = RsaKey::fromPkcs1PrivateDer(file("key1.der"));
  auto cert = Certificate::fromDer(file("cert.der"));
  // Everything is checked together first, because the lines below dereference all five.
  ASSERT_TRUE(fromPem && fromPkcs1 && privatePem && privatePkcs1 && cert);
  // The key read from pub1.der is the common reference for the three comparisons.
  EXPECT_TRUE(fromPem->samePublicKey(*fromPkcs1));
  EXPECT_TRUE(privatePem->samePublicKey(*fromPkcs1));
  EXPECT_TRUE(cert->rsaPublicKey()->samePublicKey(*fromPkcs1));
  EXPECT_FALSE(fromPem->isPrivate());
  EXPECT_TRUE(privatePkcs1->isPrivate());
  // 1024 bits are 128 bytes.
  EXPECT_EQ(fromPem->blockSize(), 128u);
  // The forms we write are the ones the tool writes.
  EXPECT_EQ(fromPem->publicPkcs1Der(), file("pub1.der"));
  EXPECT_EQ(privatePem->privatePkcs1Der(), file("key1.der"));
  // The wrapper is rebuilt from the bare key and must equal the one in the certificate byte for
  // byte.
  EXPECT_EQ(fromPkcs1->subjectPublicKeyInfoDer(), cert->subjectPublicKeyInfoDer());
  // A key without its private part gives empty bytes here, not a partial encoding.
  EXPECT_TRUE(fromPkcs1->privatePkcs1Der().empty());
}

TEST_F(RsaToolKey, EncryptionRoundTripsWithTheTool) {
  auto pub = RsaKey::fromPkcs1PublicDer(file("pub1.der"));
  auto priv = RsaKey::fromPkcs1PrivateDer(file("key1.der"));
  ASSERT_TRUE(pub && priv);
  // PKCS#1 encryption padding is random, so the cipher text differs on each run and cannot be
  // compared with a fixed answer. The tool has to decrypt it instead.
  auto cipher = pub->encrypt(bytesOf("secret text"));
  ASSERT_TRUE(cipher);
  EXPECT_EQ(cipher->size(), 128u);
  EXPECT_EQ(toolDecrypt(*cipher), "secret text");

  spit(dir_.path() / "plain.bin", "from the tool");
  ASSERT_TRUE(runOpenssl("pkeyutl -encrypt -pubin -inkey " + path("pub.pem") + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
                         path("plain.bin") + " -out " + path("tool.bin")));
  EXPECT_EQ(priv->decrypt(file("tool.bin")), bytesOf("from the tool"));

  // Raw PKCS#1 type 1 ("private encryption"), recovered by the tool and by us.
  auto signature = priv->privateEncrypt(bytesOf("signed"));
  ASSERT_TRUE(signature);
  spit(dir_.path() / "sig.bin", textOf(*signature));
  ASSERT_TRUE(runOpenssl("pkeyutl -verifyrecover -pubin -inkey " + path("pub.pem") + " -in " + path("sig.bin") +
                         " -out " + path("rec.bin")));
  EXPECT_EQ(slurp(dir_.path() / "rec.bin"), "signed");
  // Type 1 padding is undone with the public key, so the key without a private part is enough.
  EXPECT_EQ(pub->publicDecrypt(*signature), bytesOf("signed"));
}

TEST_F(RsaToolKey, LimitsAndFailures) {
  auto pub = RsaKey::fromPkcs1PublicDer(file("pub1.der"));
  auto priv = RsaKey::fromPkcs1PrivateDer(file("key1.der"));
  // PKCS#1 v1.5 padding takes at least 11 bytes of the block: 128 - 11 = 117 is the longest text
  // that fits, and 118 must be refused.
  EXPECT_TRUE(pub->encrypt(Bytes(117, 'a')));
  EXPECT_FALSE(pub->encrypt(Bytes(118, 'a')));
  EXPECT_FALSE(pub->decrypt(Bytes(128, 1)));    // a public key cannot decrypt
  EXPECT_FALSE(priv->decrypt(Bytes(128, 1)));   // not a PKCS#1 block
  EXPECT_FALSE(priv->decrypt(Bytes{1, 2, 3}));  // wrong length
  // The value has the right length and is below the modulus, whose top bit is set, so it is the
  // padding check that has to refuse it.
  EXPECT_FALSE(pub->publicDecrypt(Bytes(128, 1)));
  // Well-formed DER, but the sequence holds a single INTEGER where a public key needs both modulus
  // and exponent.
  EXPECT_FALSE(RsaKey::fromPkcs1PublicDer(Bytes{0x30, 0x03, 0x02, 0x01, 0x01}));
  EXPECT_FALSE(RsaKey::fromPemText("not a key", false));
  EXPECT_FALSE(RsaKey::fromPkcs1PublicDer({}));
  // A valid key followed by one more byte is refused: the encoding must fill the whole input.
  auto trailing = file("pub1.der");
  trailing.push_back(0);
  EXPECT_FALSE(RsaKey::fromPkcs1PublicDer(trailing));
}

TEST_F(RsaToolKey, TrustNeedsAnAnchorAndTheRightHost) {
  Settings::shared().clear("KZ_CA_FILE");
  auto cert = Certificate::fromDer(file("cert.der"));
  ASSERT_TRUE(cert);
  std::string reason;
  Trust basic({cert}, Trust::Policy::BasicX509);
  // If a value is still found after the clear, the result without an anchor would depend on that
  // file, so this part is skipped.
  if (!Settings::shared().get("KZ_CA_FILE")) {
    EXPECT_FALSE(basic.evaluate(&reason));
    EXPECT_FALSE(reason.empty());
  }
  // The same object is evaluated again, so the earlier refusal must not stick once the anchors
  // change.
  basic.setAnchorCertificates({cert});
  EXPECT_TRUE(basic.evaluate(&reason)) << reason;
  EXPECT_TRUE(basic.publicKey()->samePublicKey(*cert->rsaPublicKey()));

  Trust ssl({cert}, Trust::Policy::SSLServer, "kz.test");
  ssl.setAnchorCertificates({cert});
  EXPECT_TRUE(ssl.evaluate(&reason)) << reason;
  // Certificate and anchor are the same as above, so the host name alone causes the refusal.
  Trust wrongHost({cert}, Trust::Policy::SSLServer, "other.test");
  wrongHost.setAnchorCertificates({cert});
  EXPECT_FALSE(wrongHost.evaluate());
}

TEST(Rsa, GeneratedKeyRoundTrips) {
  auto key = RsaKey::generate(1024);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->bits(), 1024u);
  auto cipher = key->publicKey()->encrypt(bytesOf("x"));
  ASSERT_TRUE(cipher);
  EXPECT_EQ(key->decrypt(*cipher), bytesOf("x"));
  // The exported private form must be complete enough to build the same key again.
  auto again = RsaKey::fromPkcs1PrivateDer(key->privatePkcs1Der());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->samePublicKey(*key));
}
