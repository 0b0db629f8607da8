// The peer-key and own-pair operations, checked with keys and decryptions of the openssl tool.
#include <gtest/gtest.h>

#include "OpensslTool.h"
#include "RSA.h"
#include "TempRoot.h"
#include "platform/Base64.h"
#include "platform/Keychain.h"
#include "platform/Settings.h"

using namespace platform;
using kztest::runOpenssl;
using kztest::slurp;
using kztest::spit;

namespace {

// Each test gets two fresh 1024-bit pairs, "a" and "b", made by the openssl tool in its own
// temporary root. Encryption goes through the RSA class and decryption mostly through the tool, so
// a mistake shared by both directions of the class cannot hide.
class RsaHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeKey("a"));
    ASSERT_TRUE(makeKey("b"));
  }
  // Leaves NAME.pem with the private key and NAME.spki with the public key as DER; the second
  // command needs the first one's output.
  bool makeKey(const std::string& name) {
    return runOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + path(name + ".pem")) &&
           runOpenssl("pkey -in " + path(name + ".pem") + " -pubout -outform DER -out " + path(name + ".spki"));
  }
  std::string path(const std::string& name) const { return (root_.path() / name).string(); }

  // What a peer sends: Base64 of the complement of its SubjectPublicKeyInfo.
  std::string peerKeyText(const std::string& name) {
    Bytes der = bytesOf(slurp(path(name + ".spki")));
    // The leading 0x30 of the DER travels as 0xCF, for example. The operator ~ widens to int,
    // hence the cast back to a byte.
    for (auto& b : der) b = static_cast<uint8_t>(~b);
    return base64Encode(der);
  }
  // Failures come back as marker texts, so a failed comparison prints which step went wrong. Each
  // call overwrites in.bin and out.bin.
  std::string toolDecrypt(const std::string& name, const std::string& base64) {
    auto cipher = base64Decode(base64);
    if (!cipher) return "<not base64>";
    spit(path("in.bin"), textOf(*cipher));
    if (!runOpenssl("pkeyutl -decrypt -inkey " + path(name + ".pem") + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
                    path("in.bin") + " -out " + path("out.bin")))
      return "<failed>";
    return slurp(path("out.bin"));
  }

  kztest::TempRoot root_;  // the shared key store lives under it
  // One object serves the whole process, so a key set on it outlasts the test unless it is set
  // back to null.
  RSA& rsa_ = RSA::sharedRSA();
};

}  // namespace

TEST_F(RsaHelper, PeerKeyEncryptsForThePeer) {
  auto key = rsa_.addPeerPublicKey("peer", peerKeyText("a"));
  ASSERT_TRUE(key);
  auto cipher = rsa_.encrypt("hello", key);
  ASSERT_TRUE(cipher);
  // The Base64 comes as one unbroken line.
  EXPECT_EQ(cipher->find('\n'), std::string::npos);
  // The explicit length 6 keeps the zero, which a plain literal would lose.
  EXPECT_EQ(toolDecrypt("a", *cipher), std::string("hello\0", 6));  // with its terminating zero
  // 116 bytes and the zero fit a 1024-bit block; 117 do not.
  EXPECT_TRUE(rsa_.encrypt(std::string(116, 'x'), key));
  // PKCS#1 padding takes at least 11 of the block's 128 bytes and leaves 117: 116 + 1 fits, 117 +
  // 1 does not.
  EXPECT_FALSE(rsa_.encrypt(std::string(117, 'x'), key));
  EXPECT_FALSE(rsa_.encrypt("x", nullptr));
}

TEST_F(RsaHelper, SameTagTwiceKeepsTheKeyStoredFirst) {
  auto first = rsa_.addPeerPublicKey("peer", peerKeyText("a"));
  // A different key under a used tag is not an error: the call succeeds but hands back key "a".
  auto second = rsa_.addPeerPublicKey("peer", peerKeyText("b"));
  ASSERT_TRUE(first && second);
  auto a = RsaKey::fromSubjectPublicKeyInfoDer(bytesOf(slurp(path("a.spki"))));
  EXPECT_TRUE(first->samePublicKey(*a));
  EXPECT_TRUE(second->samePublicKey(*a));
  auto stored = KeychainStore::shared()->findKey({KeyClass::Public, "RSA", bytesOf("peer")});
  ASSERT_TRUE(stored);
  // The store holds the bare PKCS#1 key, without the SubjectPublicKeyInfo wrapping it arrived in.
  EXPECT_EQ(stored->keyData, a->publicPkcs1Der());

  rsa_.removePeerPublicKey("peer");
  EXPECT_FALSE(KeychainStore::shared()->findKey({std::nullopt, "RSA", bytesOf("peer")}));
}

TEST_F(RsaHelper, MalformedPeerKeysGiveNothing) {
  Bytes spki = bytesOf(slurp(path("a.spki")));
  auto complementText = [](Bytes der) {
    for (auto& b : der) b = static_cast<uint8_t>(~b);
    return base64Encode(der);
  };
  EXPECT_FALSE(rsa_.addPeerPublicKey("t", "not base64!"));
  EXPECT_FALSE(rsa_.addPeerPublicKey("t", base64Encode(spki)));  // not inverted
  EXPECT_FALSE(rsa_.addPeerPublicKey("t", ""));
  // Every truncation of a good key is refused without reading past its end.
  for (size_t n = 0; n < spki.size(); ++n) {
    Bytes cut(spki.begin(), spki.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(rsa_.addPeerPublicKey("t", complementText(cut))) << n;
  }
  Bytes wrongAlgorithm = spki;
  // In a 1024-bit key's encoding, byte 10 lies inside the algorithm's object identifier. Flipping
  // one bit leaves every length right, so only the algorithm check can refuse it.
  wrongAlgorithm[10] ^= 1;
  EXPECT_FALSE(rsa_.addPeerPublicKey("t", complementText(wrongAlgorithm)));
  EXPECT_FALSE(rsa_.stripPublicKeyHeader({0x30, 0x84}));  // announces more length bytes than there are
  // None of the refused keys may have left an entry under the tag.
  EXPECT_FALSE(KeychainStore::shared()->findKey({std::nullopt, "RSA", bytesOf("t")}));
}

TEST_F(RsaHelper, PiecesOfAHundredCharacters) {
  auto key = rsa_.addPeerPublicKey("peer", peerKeyText("a"));
  ASSERT_TRUE(key);
  // 250 splits into 100 + 100 + 50. The exact multiples 100 and 200 must not gain an empty last
  // piece.
  const std::pair<size_t, size_t> cases[] = {{250, 3}, {99, 1}, {100, 1}, {200, 2}, {201, 3}};
  for (auto [length, pieces] : cases) {
    std::string text;
    // 100 is no multiple of 26, so the second piece starts with 'w' rather than 'a' and swapped
    // pieces would show.
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    std::string joined = rsa_.encrypt1(text, key);
    size_t bars = static_cast<size_t>(std::count(joined.begin(), joined.end(), '|'));
    EXPECT_EQ(bars + 1, pieces) << length;
    if (length == 250) {
      std::string plain;
      size_t start = 0;
      // The index runs to the size itself because no bar follows the last piece; that test comes
      // first, before the character is read.
      for (size_t i = 0; i <= joined.size(); ++i)
        if (i == joined.size() || joined[i] == '|') {
          std::string piece = toolDecrypt("a", joined.substr(start, i - start));
          plain += piece.substr(0, piece.size() - 1);  // drop each piece's zero byte
          start = i + 1;
        }
      EXPECT_EQ(plain, text);
    }
  }
  EXPECT_EQ(rsa_.encrypt1("", key), "");
  // A character outside the BMP counts two and is never split: 99 + 2 units make a second piece.
  std::string astral = std::string(99, 'a') + "\xF0\x9F\x98\x80" + "b";
  std::string joined = rsa_.encrypt1(astral, key);
  ASSERT_EQ(std::count(joined.begin(), joined.end(), '|'), 1);
  // The emoji would bring the first piece to 101 units, so the piece ends at 99.
  EXPECT_EQ(toolDecrypt("a", joined.substr(0, joined.find('|'))), std::string(99, 'a') + '\0');
  // The literal is split because 'b' is a hex digit and would be read as part of \x80. Four bytes,
  // 'b' and the zero make 6.
  EXPECT_EQ(toolDecrypt("a", joined.substr(joined.find('|') + 1)), std::string("\xF0\x9F\x98\x80"
                                                                               "b\0",
                                                                               6));
  // 100 three-byte characters exceed one block: the whole answer is "".
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xE4\xBD\xA0";
  // Pieces are counted in characters but the block limit in bytes: 300 bytes and the zero far
  // exceed 117.
  EXPECT_EQ(rsa_.encrypt1(wide, key), "");
}

TEST_F(RsaHelper, OwnPairLivesInTheStore) {
  EXPECT_FALSE(RSA::getX509FormattedPublicKey());
  EXPECT_FALSE(RSA::getPEMFormattedPrivateKey());
  RSA::generateKeyPair();
  auto x509 = RSA::getX509FormattedPublicKey();
  ASSERT_TRUE(x509);
  Bytes spki = *base64Decode(*x509);
  ASSERT_GT(spki.size(), 2u);
  EXPECT_EQ(spki[0], 0x30);
  // 0x81 announces one length byte, for contents of 128 to 255 bytes. A 2048-bit key would start
  // with 0x30 0x82 instead.
  EXPECT_EQ(spki[1], 0x81);
  spit(path("own.spki"), textOf(spki));
  // Despite the method's name the text is bare Base64 of DER, with no PEM header lines to strip.
  spit(path("own.key"), textOf(*base64Decode(*RSA::getPEMFormattedPrivateKey())));
  // The tool reads both forms.
  ASSERT_TRUE(runOpenssl("pkey -pubin -inform DER -in " + path("own.spki") + " -out " + path("own.pub.pem")));
  ASSERT_TRUE(runOpenssl("rsa -inform DER -in " + path("own.key") + " -out " + path("own.pem")));

  auto cipher = RSA::encryptRSAWithPublicKey1(std::string("round trip"));
  ASSERT_TRUE(cipher);
  // Unlike encrypt, this path adds no terminating zero.
  EXPECT_EQ(toolDecrypt("own", *cipher), "round trip");
  EXPECT_EQ(RSA::decryptRSAWithPublicKey1(*cipher), "round trip");
  // Valid Base64, but its three bytes are no cipher block.
  EXPECT_FALSE(RSA::decryptRSAWithPublicKey1("AAAA"));
  EXPECT_FALSE(RSA::decryptRSAWithPublicKey1("not base64!"));

  // A second pair replaces the first in the store.
  RSA::generateKeyPair();
  EXPECT_NE(RSA::getX509FormattedPublicKey(), x509);
}

TEST_F(RsaHelper, InstanceKeyAndCertificates) {
  EXPECT_FALSE(rsa_.encryptRSAWithPublicKey(std::string("x")));
  ASSERT_TRUE(
      runOpenssl("req -x509 -new -key " + path("a.pem") + " -subj /CN=kz -days 2 -outform DER -out " + path("a.der")));
  // The string carries the certificate's raw DER bytes, not text.
  auto key = rsa_.getPublicKeyRefWithPubString(slurp(path("a.der")));
  ASSERT_TRUE(key);
  rsa_.setPublicKey(key);
  auto cipher = rsa_.encryptRSAWithPublicKey(std::string("x"));
  // Cleared before the assertion, which could leave the test early and hand the key on to later
  // tests through the shared object.
  rsa_.setPublicKey(nullptr);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(toolDecrypt("a", *cipher), "x");
  EXPECT_FALSE(rsa_.getPublicKeyRefWithPubString("not a certificate"));
  EXPECT_TRUE(rsa_.getTrustFromCertificate(path("a.der")));
  EXPECT_FALSE(rsa_.getTrustFromCertificate(path("missing.der")));
  EXPECT_EQ(RSA::removeRN("a\r\nb\nc\r"), "abc");

  // The broker certificate lies among the host's resources.
  std::filesystem::create_directories(root_.path() / "res");
  std::filesystem::copy_file(path("a.der"), root_.path() / "res" / "KZCRT.crt");
  platform::Settings::shared().set("KZ_RESOURCE_DIR", (root_.path() / "res").string());
  auto bundled = rsa_.getPublicKeyRef("KZCRT", "crt");
  // Reset before the assertion for the same reason; the last lookup below also relies on it.
  platform::Settings::shared().resetHostValues();
  ASSERT_TRUE(bundled);
  EXPECT_TRUE(bundled->samePublicKey(*key));
  EXPECT_FALSE(rsa_.getPublicKeyRef("KZCRT", "crt"));  // no resource folder
}
