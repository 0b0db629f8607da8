/*
 * Exercises the KZUtils table of functions, group by group: value checks and comparisons, JSON,
 * colours, clock texts, device identity, files, stored passwords, ciphers and the screen. The
 * functions are reached as members of one global table, whose slot order is checked too because a
 * host may index it by position. Many take a KZObject, a variant in which an absent value, JSON
 * and raw data are different kinds. Bad input mostly shows as an empty or neutral result, while
 * the password functions also fill in an error. Tests that need files, a fixed time or host
 * settings put a temporary root, a manual clock or settings in place first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>

#include "KZUtils.h"
#include "OpensslTool.h"
#include "ScreenFixture.h"
#include "TempRoot.h"
#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/Directories.h"
#include "platform/Settings.h"
#include "ui/AlertController.h"

using nlohmann::json;
using platform::bytesOf;

namespace {

// Wraps a C string as a JSON text. Raw data made with bytesOf is another kind, and the tests rely
// on the two never being taken for each other.
KZObject text(const char* s) { return json(s); }
// The absent object, distinct from JSON null and from an empty text.
const KZObject kNone = std::monostate{};

}  // namespace

TEST(KZUtilsTable, HasEverySlotFilled) {
  // Copies the table into an array of pointer-sized words, so a slot can be tested without naming
  // it. This needs a table made of plain pointers, at least as many as the count says, since
  // memcpy reads that many.
  uintptr_t slots[kKZUtilsSlotCount];
  std::memcpy(slots, &KZUtils, sizeof slots);
  for (size_t i = 0; i < kKZUtilsSlotCount; ++i) EXPECT_NE(slots[i], 0u) << "slot " << i;
  // A few slots by position, as a host that indexes the table sees them.
  EXPECT_EQ(slots[4], reinterpret_cast<uintptr_t>(KZUtils.trim));
  // These positions are fixed for the host: an entry put in earlier in the table would shift those
  // after it and fail here.
  EXPECT_EQ(slots[47], reinterpret_cast<uintptr_t>(KZUtils.escapeURIComponent));
  EXPECT_EQ(slots[70], reinterpret_cast<uintptr_t>(KZUtils.timestamp));
}

// The checks do not agree on what is empty. A text of blanks is a valid string but not available,
// and an empty object is available but not a valid dictionary, while an empty array is neither.
// Numbers and raw data fail all four, so "available" must not be read as merely "present".
TEST(KZUtilsValues, ValidationTable) {
  struct Case {
    KZObject object;
    bool string, array, dictionary, available;
  };
  const Case cases[] = {
      {kNone, false, false, false, false},          {json(nullptr), false, false, false, false},
      {text(""), false, false, false, false},       {text(" "), true, false, false, false},
      {text("  "), true, false, false, false},      {text("a"), true, false, false, true},
      {json(5), false, false, false, false},        {json::array(), false, false, false, false},
      {json::array({1}), false, true, false, true}, {json::object(), false, false, false, true},
      {json{{"k", 1}}, false, false, true, true},   {bytesOf("data"), false, false, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(KZUtils.validateString(cases[i].object), cases[i].string);
    EXPECT_EQ(KZUtils.validateArray(cases[i].object), cases[i].array);
    EXPECT_EQ(KZUtils.validateDictionary(cases[i].object), cases[i].dictionary);
    EXPECT_EQ(KZUtils.checkSetAvailable(cases[i].object), cases[i].available);
  }
}

TEST(KZUtilsValues, TrimKeepsOtherObjectsAndLineBreaks) {
  // The three bytes at the end are U+3000, the ideographic space, so trimming goes beyond ASCII
  // blanks. The space between the letters stays.
  EXPECT_EQ(KZUtils.trim(text(" \t a b \xE3\x80\x80")), KZObject(text("a b")));
  EXPECT_EQ(KZUtils.trim(text("\na\n")), KZObject(text("\na\n")));  // white space only, as the platform trims
  // An absent object turns into an empty text; a number or raw data comes back as it was.
  EXPECT_EQ(KZUtils.trim(kNone), KZObject(text("")));
  EXPECT_EQ(KZUtils.trim(json(3)), KZObject(json(3)));
  EXPECT_EQ(KZUtils.trim(bytesOf(" x ")), KZObject(bytesOf(" x ")));
}

TEST(KZUtilsValues, EqualityNeedsBothPresentAndOfTheKind) {
  EXPECT_TRUE(KZUtils.isEqualToString(text("a"), text("a")));
  EXPECT_FALSE(KZUtils.isEqualToString(text("a"), kNone));
  // Two absent values are not equal, so a caller cannot use this to test that both are missing.
  EXPECT_FALSE(KZUtils.isEqualToString(kNone, kNone));
  EXPECT_FALSE(KZUtils.isEqualToString(text("1"), json(1)));
  // Numbers are compared by value and not by how they are stored: 1 equals 1.0, and true equals 1.
  EXPECT_TRUE(KZUtils.isEqualToNumber(json(1), json(1.0)));
  EXPECT_TRUE(KZUtils.isEqualToNumber(json(true), json(1)));
  EXPECT_TRUE(KZUtils.isEqualToNumber(json(uint64_t(7)), json(int64_t(7))));
  // UINT64_MAX and -1 have the same 64 bits. A comparison that casts one side to the other's type
  // would call them equal, so sign has to be looked at first.
  EXPECT_FALSE(KZUtils.isEqualToNumber(json(uint64_t(UINT64_MAX)), json(int64_t(-1))));
  EXPECT_FALSE(KZUtils.isEqualToNumber(json(1), text("1")));
  EXPECT_TRUE(KZUtils.isEqualToArray(json::array({1, "x"}), json::array({1, "x"})));
  // Both are empty, but the kinds differ, and that decides.
  EXPECT_FALSE(KZUtils.isEqualToArray(json::array(), json::object()));
  EXPECT_TRUE(KZUtils.isEqualToDictionary(json{{"a", 1}}, json{{"a", 1}}));
  EXPECT_TRUE(KZUtils.isEqualToData(bytesOf("x"), bytesOf("x")));
  EXPECT_FALSE(KZUtils.isEqualToData(bytesOf("x"), text("x")));
  KZDate now = std::chrono::system_clock::now();
  EXPECT_TRUE(KZUtils.isEqualToDate(now, now));
  EXPECT_TRUE(KZUtils.isEqualToAttributedString(KZAttributedString{"t", {{"bold", true}}},
                                                KZAttributedString{"t", {{"bold", true}}}));
  EXPECT_FALSE(KZUtils.isEqualToAttributedString(KZAttributedString{"t"}, KZAttributedString{"u"}));
  EXPECT_TRUE(KZUtils.isEqualToValue(KZBoxedValue{"{CGPoint=dd}", {1, 2}}, KZBoxedValue{"{CGPoint=dd}", {1, 2}}));
}

TEST(KZUtilsValues, JsonTexts) {
  // The text is compact, keeps blanks inside strings, and writes null as an entry instead of
  // dropping it.
  EXPECT_EQ(KZUtils.arrayToJson(json::array({1, "a b", json{{"k", nullptr}}})), R"([1,"a b",{"k":null}])");
  EXPECT_EQ(KZUtils.arrayToJson(json::array()), "[]");
  // A wrong kind or an absent object gives the same "[]" as an empty array, so a caller cannot
  // tell failure from emptiness by the text.
  EXPECT_EQ(KZUtils.arrayToJson(json{{"k", 1}}), "[]");
  EXPECT_EQ(KZUtils.arrayToJson(kNone), "[]");
  EXPECT_EQ(KZUtils.arrayToJson(json::array({std::string("\xFF")})), "[]");  // cannot be written as JSON
  EXPECT_EQ(KZUtils.dictionaryToJson(json{{"k", "\xE4\xBD\xA0"}}), "{\"k\":\"\xE4\xBD\xA0\"}");
  EXPECT_EQ(KZUtils.dictionaryToJson(json::object()), "{}");

  EXPECT_EQ(KZUtils.jsonToArray(bytesOf("[1,2]")), KZObject(json::array({1, 2})));
  EXPECT_EQ(KZUtils.jsonToDictionary(bytesOf(R"({"a":[true]})")), KZObject(json{{"a", {true}}}));
  // The leading blank would be legal JSON, but the first byte decides here whether the data is
  // taken as a dictionary.
  EXPECT_EQ(KZUtils.jsonToDictionary(bytesOf(R"( {"a":1})")), kNone);  // must start with the brace
  EXPECT_EQ(KZUtils.jsonToDictionary(text(R"({"a":1})")), kNone);      // a text is not data
  // Cut-off text, a dictionary where an array is asked for, and a string that is not UTF-8 all end
  // in the absent object, not in an exception.
  EXPECT_EQ(KZUtils.jsonToArray(bytesOf("[1,")), kNone);
  EXPECT_EQ(KZUtils.jsonToArray(bytesOf("{}")), kNone);
  EXPECT_EQ(KZUtils.jsonToArray(bytesOf("[\"\xFF\"]")), kNone);
}

TEST(KZUtilsValues, ColoursAndAngles) {
  auto hashed = KZUtils.getColorByHex("#FF8000");
  ASSERT_TRUE(hashed);
  EXPECT_EQ(hashed, KZUtils.getColorByHex("FF8000"));
  EXPECT_DOUBLE_EQ(hashed->red, 1.0);
  // The middle pair is hex 80, which is 128, scaled by 255 and not 256 so that FF gives exactly 1.
  EXPECT_DOUBLE_EQ(hashed->green, 128 / 255.0);
  EXPECT_DOUBLE_EQ(hashed->blue, 0.0);
  EXPECT_DOUBLE_EQ(hashed->alpha, 1.0);
  // The short three-digit form is not expanded: a wrong length gives no colour.
  EXPECT_FALSE(KZUtils.getColorByHex("FFF"));
  EXPECT_FALSE(KZUtils.getColorByHex(""));
  // Digits that cannot be read do not reject the colour; that channel becomes 0.
  EXPECT_DOUBLE_EQ(KZUtils.getColorByHex("zz0000")->red, 0.0);
  EXPECT_DOUBLE_EQ(KZUtils.degreesToRadians(180), 3.141592653589793);
  EXPECT_DOUBLE_EQ(KZUtils.radiansToDegrees(3.141592653589793 / 2), 90);
}

TEST(KZUtilsTime, ClockTexts) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): set before the test starts a thread that could read it
  setenv("TZ", "UTC", 1);
  // Makes the C library read TZ again, so the local times below come out the same on machines in
  // other zones.
  tzset();
  platform::ManualClockGuard clock;
  clock->setNow(1735554896.4);  // 2024-12-30 10:34:56.4 UTC, in the first ISO week of 2025
  EXPECT_EQ(KZUtils.getNowTimeStr(), "2024-12-30 10:34");
  // The year in this text is that of the ISO week. 30 December 2024 is a Monday in week 1 of 2025,
  // hence 2025 in front of the calendar's 1230.
  EXPECT_EQ(KZUtils.getCurrentDateTimer(), "20251230103456");
  EXPECT_EQ(KZUtils.timestamp(), "1735554896400");
  clock->setNow(0.0006);
  // 0.0006 s is 0.6 ms, which gives 1: the time is rounded to the nearest millisecond, not cut
  // down to 0.
  EXPECT_EQ(KZUtils.timestamp(), "1");

  // 3723.9 is 3600 + 2 * 60 + 3.9, so 1 hour, 2 minutes and 3 seconds. The fraction is dropped and
  // the parts are not padded with zeros.
  EXPECT_EQ(KZUtils.timeString(3723.9), "1:2:3");
  EXPECT_EQ(KZUtils.timeString(0), "0:0:0");
  // 90061 is 86400 + 3600 + 60 + 1, one of each unit from days down.
  EXPECT_EQ(KZUtils.timeStringFromDay(90061), "1:1:1:1");
  // NaN is treated as no time at all; turning it into an integer directly would be undefined in
  // C++.
  EXPECT_EQ(KZUtils.timeString(std::nan("")), "0:0:0");
}

TEST(KZUtilsDevice, IdentityOfDeviceAndHost) {
  kztest::TempRoot root;
  auto& settings = platform::Settings::shared();
  // Clears what earlier tests may have set, so the next two lines see the fallback values.
  settings.resetHostValues();
  EXPECT_EQ(KZUtils.getClientVersion(), "1.0");
  EXPECT_EQ(KZUtils.bundleIdentifier(), "");
  settings.set("KZ_APP_VERSION", "2.3.1");
  settings.set("KZ_BUNDLE_ID", "com.example.home");
  EXPECT_EQ(KZUtils.getClientVersion(), "2.3.1");
  EXPECT_EQ(KZUtils.getBuild(), "2.3.1");
  settings.set("KZ_APP_VERSION", "9.9");
  EXPECT_EQ(KZUtils.getBuild(), "2.3.1");  // kept from the first call that found one
  EXPECT_EQ(KZUtils.bundleIdentifier(), "com.example.home");

  std::string udid = KZUtils.getDeviceUDID();
  EXPECT_TRUE(std::regex_match(udid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  // The device identifier has to stay the same between calls, unlike createUUID, which gives a new
  // value each time.
  EXPECT_EQ(KZUtils.getDeviceUDID(), udid);
  std::string uuid = KZUtils.createUUID();
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  EXPECT_NE(uuid, KZUtils.createUUID());

  EXPECT_TRUE(std::regex_match(KZUtils.getOsVersion(), std::regex("[0-9][0-9.]*")));
  EXPECT_GT(KZUtils.checkiOS(), 0);
  EXPECT_EQ(KZUtils.getMachine(), 11);  // no phone model here
  EXPECT_FALSE(KZUtils.getDeviceModel().empty());

  json params = KZUtils.getSpecialParams();
  EXPECT_EQ(params["clientId"], "xxx");
  EXPECT_EQ(params["udid"], udid);
  EXPECT_EQ(params["platform"], "phone");
  EXPECT_EQ(params["clientVersion"], "9.9");  // read afresh, unlike getBuild
  EXPECT_EQ(params["os"], "ios");
  EXPECT_EQ(params["brand"], "apple");
  EXPECT_EQ(params["screen"], KZUtils.getResolution());
  // The lines above name seven entries; the count fixes the whole set at nine, so an added or
  // dropped entry is noticed.
  EXPECT_EQ(params.size(), 9u);
  settings.resetHostValues();
}

TEST(KZUtilsDevice, NoMethodExchangeOnThisPlatform) {
  bool called = false;
  // The answer is false and the block is not run, so a caller learns from the result that nothing
  // was replaced.
  EXPECT_FALSE(KZUtils.replaceMethodWithBlock(typeid(int), "dealloc", "kzsh_dealloc", [&] { called = true; }));
  EXPECT_FALSE(called);
}

TEST(KZUtilsFiles, DocumentsBeforeBundleAndImages) {
  kztest::TempRoot root;
  auto bundle = root.path() / "bundle";
  std::filesystem::create_directories(bundle);
  auto& settings = platform::Settings::shared();
  settings.set("KZ_RESOURCE_DIR", bundle.string());
  kztest::spit(bundle / "conf.json", "{}");
  EXPECT_EQ(KZUtils.getBundleFilePath("conf", "json"), (bundle / "conf.json").string());
  // With no such file among the documents, the search falls through to the bundle. Once the same
  // name exists in both places, the documents win, while getBundleFilePath keeps to the bundle.
  EXPECT_EQ(KZUtils.getFilePath("conf", "json"), (bundle / "conf.json").string());
  kztest::spit(platform::Directories::documents() / "conf.json", "{}");
  EXPECT_EQ(KZUtils.getFilePath("conf", "json"), (platform::Directories::documents() / "conf.json").string());
  EXPECT_FALSE(KZUtils.getBundleFilePath("missing", "json"));
  EXPECT_FALSE(KZUtils.getFilePath("missing", "json"));
  // No x.png has been written: this one just joins the directory and the name, whereas
  // getBundleFilePath gives nothing for a missing file.
  EXPECT_EQ(KZUtils.getPathForBundleResource("x.png"), (bundle / "x.png").string());

  const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
                               0,    1,   0,   0,   0,    0,    32,   8,    6, 0, 0, 0,  0x1F, 0xF3, 0xFF, 0x61};
  // The length is passed along because the bytes contain zeros, which would end a plain C string
  // early.
  kztest::spit(bundle / "icon.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
  auto image = KZUtils.loadImageFromBundle("icon.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, "png");
  EXPECT_EQ(image->width, 256);
  EXPECT_EQ(image->height, 32);
  // This file exists but does not hold an image, so the content decides and not just the presence
  // of a file.
  EXPECT_FALSE(KZUtils.loadImageFromBundle("conf.json"));
  EXPECT_FALSE(KZUtils.loadImageFromBundle("none.png"));
  // The explicit 5 keeps the final zero byte. The data starts like a JPEG but stops before any
  // size is given, so there is no image.
  kztest::spit(bundle / "cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00", 5));
  EXPECT_FALSE(KZUtils.loadImageFromBundle("cut.jpg"));
  settings.resetHostValues();
  // Without the resource directory there is no path to build, so the result is empty even for a
  // call that never looks at the file.
  EXPECT_FALSE(KZUtils.getPathForBundleResource("x.png"));
}

TEST(KZUtilsSecurity, PasswordStoreEntries) {
  kztest::TempRoot root;
  std::optional<platform::Error> error;
  // A missing password gives no value and no error, so the caller must look at both to tell "none"
  // from "failed".
  EXPECT_FALSE(KZUtils.sfGetPassword("me", "svc", &error));
  EXPECT_FALSE(error);  // no entry is not an error
  KZUtils.sfStoreUsername("me", "pw1", "svc", false, &error);
  EXPECT_FALSE(error);
  EXPECT_EQ(KZUtils.sfGetPassword("me", "svc", &error), "pw1");
  KZUtils.sfStoreUsername("me", "pw2", "svc", false, &error);  // not asked to replace
  // The error argument may be null when the caller does not want it. The stored value is still
  // "pw1", because the false above forbids replacing it.
  EXPECT_EQ(KZUtils.sfGetPassword("me", "svc", nullptr), "pw1");
  KZUtils.sfStoreUsername("me", "pw2", "svc", true, &error);
  EXPECT_EQ(KZUtils.sfGetPassword("me", "svc", nullptr), "pw2");
  KZUtils.sfDeleteItem("me", "svc", &error);
  EXPECT_FALSE(error);
  EXPECT_FALSE(KZUtils.sfGetPassword("me", "svc", nullptr));
  // Deleting an entry that is already gone does report an error, unlike reading one.
  KZUtils.sfDeleteItem("me", "svc", &error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -25300);

  // A missing user or service name is refused with the helper's own domain and code, for storing
  // and reading alike.
  KZUtils.sfStoreUsername(std::nullopt, "pw", "svc", true, &error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "SFHFKeychainUtilsErrorDomain");
  EXPECT_EQ(error->code, -2000);
  EXPECT_FALSE(KZUtils.sfGetPassword("me", std::nullopt, &error));
  EXPECT_EQ(error->code, -2000);
}

TEST(KZUtilsSecurity, ThinEntries) {
  // Five bytes are padded to one 8-byte DES block, and 8 bytes make 12 characters of Base64.
  EXPECT_EQ(KZUtils.enDes("hello", "12345678"), "uhbGoCVxJa8=");
  EXPECT_EQ(KZUtils.deDes("uhbGoCVxJa8=", "12345678"), "hello");
  // A DES key has 8 bytes; with 5 there is no result, not a key that is filled up. The triple form
  // below uses 24.
  EXPECT_EQ(KZUtils.deDes("uhbGoCVxJa8=", "short"), std::nullopt);
  EXPECT_EQ(KZUtils.en3Des("hello", "123456789012345678901234"), "oBNyAjt/Ndk=");
  EXPECT_EQ(KZUtils.de3Des("oBNyAjt/Ndk=", "123456789012345678901234"), "hello");
  // A space becomes %20 and not "+", the form meant for URI components.
  EXPECT_EQ(KZUtils.escapeURIComponent("a b&c"), "a%20b%26c");
  EXPECT_EQ(KZUtils.unescapeURIComponent("a%20b"), "a b");
  EXPECT_EQ(KZUtils.escapeHTML("<a>"), "&lt;a&gt;");
  EXPECT_EQ(KZUtils.unescapeHTML("&lt;a&gt;"), "<a>");
  EXPECT_EQ(KZUtils.base64stringByEncodingData(bytesOf("foobar")), "Zm9vYmFy");
  EXPECT_EQ(KZUtils.base64decodeString("Zm9vYmFy"), bytesOf("foobar"));
  // Seven characters are no multiple of four, so the text is refused as a whole and not decoded as
  // far as it goes.
  EXPECT_FALSE(KZUtils.base64decodeString("Zm9vYmF"));
  // The digest comes back as Base64 of its 20 bytes, 28 characters, and not as 40 hex digits.
  EXPECT_EQ(KZUtils.SHA1Digest("abc"), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
  EXPECT_EQ(KZUtils.SHA1Mac("key", "abc"), "T9CyFSdu8S8rPkyOysKBFJi2Vvw=");
}

TEST(KZUtilsSecurity, PemKeyHelperWithToolKeys) {
  kztest::TempDir dir;
  auto path = [&](const char* n) { return (dir.path() / n).string(); };
  // The tool makes fresh keys for each run, so the helper is tested against another program and no
  // key has to be kept with the tests.
  ASSERT_TRUE(kztest::runOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + path("key.pem")));
  ASSERT_TRUE(kztest::runOpenssl("pkey -in " + path("key.pem") + " -pubout -out " + path("pub.pem")));
  // Writes the same private key in the older PKCS#1 form. The first file is PKCS#8, and the helper
  // has to read both.
  ASSERT_TRUE(kztest::runOpenssl("rsa -in " + path("key.pem") + " -traditional -out " + path("key1.pem")));
  std::string pub = kztest::slurp(path("pub.pem"));
  std::string priv = kztest::slurp(path("key.pem"));
  std::string privPkcs1 = kztest::slurp(path("key1.pem"));

  // Longer than one block: cut into blocks both ways.
  std::string text(300, 'z');
  auto cipher = KZUtils.rsaPubEncryptString(text, pub);
  ASSERT_TRUE(cipher);
  // A 1024-bit key gives cipher blocks of 128 bytes, and the 300 bytes of text fill three of them,
  // 384 bytes in all.
  EXPECT_EQ(platform::base64Decode(*cipher)->size(), 3 * 128u);
  EXPECT_EQ(KZUtils.rsaPriDecryptString(*cipher, priv), text);
  EXPECT_EQ(KZUtils.rsaPriDecryptString(*cipher, privPkcs1), text);
  // Headers and line breaks are optional.
  std::string bare;
  for (char c : pub)
    if (c != '\n') bare += c;
  // Searching from 5 skips the dashes that open the header, finds those that close it, and goes 5
  // further, to the first character of the key. The next line cuts at the dashes of the footer, so
  // one unbroken line of Base64 is left.
  bare = bare.substr(bare.find("-----", 5) + 5);
  bare = bare.substr(0, bare.find("-----"));
  auto data = KZUtils.rsaPubEncryptData(bytesOf("d"), bare);
  ASSERT_TRUE(data);
  EXPECT_EQ(KZUtils.rsaPriDecryptData(*data, priv), bytesOf("d"));

  // What the tool signs (private-key encryption) the public key decrypts.
  kztest::spit(dir.path() / "m.bin", "signed by the tool");
  ASSERT_TRUE(kztest::runOpenssl("pkeyutl -sign -inkey " + path("key.pem") + " -in " + path("m.bin") + " -out " +
                                 path("s.bin")));
  // The result is the signed text itself and not a digest of it, since the tool was given no
  // digest to apply. The text version does the same with Base64 around the signature.
  EXPECT_EQ(KZUtils.rsaPubDecryptData(bytesOf(kztest::slurp(path("s.bin"))), pub), bytesOf("signed by the tool"));
  EXPECT_EQ(KZUtils.rsaPubDecryptString(platform::base64Encode(kztest::slurp(path("s.bin"))), pub),
            "signed by the tool");

  EXPECT_FALSE(KZUtils.rsaPubEncryptString("x", "garbage"));
  EXPECT_FALSE(KZUtils.rsaPriDecryptString(*cipher, pub));          // a public key cannot decrypt
  EXPECT_FALSE(KZUtils.rsaPriDecryptData(bytesOf("short"), priv));  // not whole blocks
}

class KZUtilsScreen : public ScreenFixture {};

TEST_F(KZUtilsScreen, ReadsTheMainScreen) {
  ui::Screen::main().setBounds({0, 0, 375, 667});
  ui::Screen::main().setScale(2);
  // The bounds are in points: 375 x 667 times the scale of 2 gives 750*1334 pixels.
  EXPECT_EQ(KZUtils.getResolution(), "750*1334");
  EXPECT_EQ(KZUtils.getScreenSizeType(), 2);
  EXPECT_TRUE(KZUtils.isRetinaEnabled());
  // The height alone chooses the type, for the width is 320 throughout. 736.9 counts as 736, so
  // the fraction is dropped, and a height not in the list gives 0.
  const std::pair<double, int> heights[] = {{568, 1}, {667, 2}, {736, 3}, {736.9, 3}, {812, 0}};
  for (auto [height, type] : heights) {
    ui::Screen::main().setBounds({0, 0, 320, height});
    EXPECT_EQ(KZUtils.getScreenSizeType(), type) << height;
  }
  ui::Screen::main().setScale(3);
  // The answer is true for a scale of 2 and false for 3, so it is no test for "2 or more".
  EXPECT_FALSE(KZUtils.isRetinaEnabled());
  // The main screen is shared by the process, and the signature tests expect its resolution to be
  // 750*1334.
  ui::Screen::main().setBounds({0, 0, 375, 667});
  ui::Screen::main().setScale(2);
}

TEST_F(KZUtilsScreen, FindsOnlyTheExactClass) {
  auto plain = ui::View::make();
  auto scroll = ui::ScrollView::make();
  // The match is on the view's dynamic type, so the plain view in front is passed over.
  EXPECT_EQ(KZUtils.findViewForClass(typeid(ui::ScrollView), {plain, scroll}), scroll);
  EXPECT_EQ(KZUtils.findViewForClass(typeid(ui::View), {scroll, plain}), plain);  // a subclass does not count
  EXPECT_EQ(KZUtils.findViewForClass(typeid(ui::Window), {plain, scroll}), nullptr);
  // An empty list gives null just as a list without a match does.
  EXPECT_EQ(KZUtils.findViewForClass(typeid(ui::View), {}), nullptr);
}

TEST_F(KZUtilsScreen, AlertHasTheFixedTitleAndButton) {
  platform::ManualClockGuard clock;
  // The alert is presented by the window's root controller, so one has to be in place before the
  // call.
  window->setRootViewController(std::make_shared<ui::ViewController>());
  KZUtils.showAlert("message");
  auto alert = ui::ShownRecord::shared().lastAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "提示");
  EXPECT_EQ(alert->message(), "message");
  // ASSERT guards the element access below. The button has the cancel style and is the single way
  // out that the alert offers.
  ASSERT_EQ(alert->actions().size(), 1u);
  EXPECT_EQ(alert->actions()[0]->title(), "确定");
  EXPECT_EQ(alert->actions()[0]->style(), ui::AlertAction::Style::Cancel);
  EXPECT_EQ(window->rootViewController()->presentedViewController(), alert);
  EXPECT_TRUE(alert->pressAction("确定"));
  clock->advance(ui::kTransitionDuration);  // the alert goes once its dismissal has ended
  EXPECT_FALSE(window->rootViewController()->presentedViewController());
}
