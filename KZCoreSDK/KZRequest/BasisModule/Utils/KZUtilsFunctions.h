/*
 * Declares the free functions that do the work of the utility table: value checks and JSON, device
 * and clock facts, screen reads, and cryptographic helpers. Functions that can come back with
 * nothing return an empty optional or a null pointer, and the password store functions also report
 * through an error out parameter. The groups are not independent: getSpecialParams gathers the
 * device identifier, versions, model and resolution, so it reads the main screen and falls under
 * the main-thread rule of the screen group.
 */
#pragma once
// The functions behind the slots of KZUtils, grouped by what they touch.
#include "KZUtils.h"

namespace kzutils {

// Values, JSON and equality.
KZObject trim(const KZObject& object);
bool checkSetAvailable(const KZObject& object);
bool validateString(const KZObject& object);
bool validateArray(const KZObject& object);
bool validateDictionary(const KZObject& object);
bool isEqualToString(const KZObject& a, const KZObject& b);
bool isEqualToAttributedString(const KZObject& a, const KZObject& b);
bool isEqualToNumber(const KZObject& a, const KZObject& b);
bool isEqualToArray(const KZObject& a, const KZObject& b);
bool isEqualToDictionary(const KZObject& a, const KZObject& b);
bool isEqualToData(const KZObject& a, const KZObject& b);
bool isEqualToDate(const KZObject& a, const KZObject& b);
bool isEqualToValue(const KZObject& a, const KZObject& b);
std::string arrayToJson(const KZObject& object);
std::string dictionaryToJson(const KZObject& object);
KZObject jsonToArray(const KZObject& object);
KZObject jsonToDictionary(const KZObject& object);
std::optional<KZColor> getColorByHex(const std::string& hex);
double degreesToRadians(double degrees);
double radiansToDegrees(double radians);

// The host application, the device and the clock.
KZOptionalText getFilePath(const std::string& name, const std::string& type);
// getFilePath tries the documents directory first and comes here only when the file does not exist
// there, so a documents file hides a bundled one of the same name.
KZOptionalText getBundleFilePath(const std::string& name, const std::string& type);
// Joins the name to the resource directory without looking for the file, so a path can come back
// for a resource that does not exist.
KZOptionalText getPathForBundleResource(const std::string& name);
std::shared_ptr<KZImage> loadImageFromBundle(const std::string& name);
std::string getNowTimeStr();
std::string getCurrentDateTimer();
// Units are not padded and each carries the sign: 3725 gives "1:2:5" and -3725 gives "-1:-2:-5".
std::string timeString(double seconds);
std::string timeStringFromDay(double seconds);
std::string timestamp();
std::string createUUID();
std::string getDeviceUDID();
std::string getDeviceModel();
std::string getClientVersion();
std::string getOsVersion();
// Takes the first three characters of getOsVersion times ten, cut to an integer: "6.5.0" gives 65,
// and an empty version gives 0.
int checkiOS();
int getMachine();
std::string hardwareModel();
std::string bundleIdentifier();
nlohmann::json getSpecialParams();
// Keeps the first version found, under a mutex; while the bundle has none, nothing is cached and
// the next call asks again.
KZOptionalText getBuild();
bool isCameraCanUse();
bool replaceMethodWithBlock(const std::type_info& targetClass, const std::string& oldMethod,
                            const std::string& newMethod, std::function<void()> block);

// The screen (main thread).
std::string getResolution();
int getScreenSizeType();
bool isRetinaEnabled();
// Checks the listed views only, without descending into their children; null entries are skipped
// and the first match wins.
std::shared_ptr<ui::View> findViewForClass(const std::type_info& viewClass,
                                           const std::vector<std::shared_ptr<ui::View>>& views);
void showAlert(const KZOptionalText& message);

// Escaping, digests, ciphers, RSA and the password store.
KZOptionalText enDes(const std::string& text, const std::string& key);
KZOptionalText deDes(const std::string& text, const std::string& key);
std::string en3Des(const std::string& text, const std::string& key);
std::string de3Des(const std::string& text, const std::string& key);
KZOptionalText escapeHTML(const KZOptionalText& text);
std::string unescapeHTML(const KZOptionalText& text);
KZOptionalText escapeURIComponent(const KZOptionalText& text);
KZOptionalText unescapeURIComponent(const KZOptionalText& text);
std::string base64stringByEncodingData(const platform::Bytes& data);
std::optional<platform::Bytes> base64decodeString(const std::string& text);
std::string SHA1Digest(const std::string& text);
std::string SHA1Mac(const std::string& key, const std::string& text);
KZOptionalText sfGetPassword(const KZOptionalText& username, const KZOptionalText& serviceName, KZErrorOut error);
void sfStoreUsername(const KZOptionalText& username, const KZOptionalText& password, const KZOptionalText& serviceName,
                     bool updateExisting, KZErrorOut error);
void sfDeleteItem(const KZOptionalText& username, const KZOptionalText& serviceName, KZErrorOut error);
platform::RsaKeyRef rsaAddPeerPublicKey(const std::string& tag, const std::string& keyText);
KZOptionalText rsaEncrypt(const std::string& text, const platform::RsaKeyRef& key);
std::string rsaEncrypt1(const std::string& text, const platform::RsaKeyRef& key);
void rsaremovePeerPublicKey(const std::string& tag);
KZOptionalText rsaPubEncryptString(const std::string& text, const std::string& publicKey);
std::optional<platform::Bytes> rsaPubEncryptData(const platform::Bytes& data, const std::string& publicKey);
KZOptionalText rsaPubDecryptString(const std::string& text, const std::string& publicKey);
std::optional<platform::Bytes> rsaPubDecryptData(const platform::Bytes& data, const std::string& publicKey);
KZOptionalText rsaPriDecryptString(const std::string& text, const std::string& privateKey);
std::optional<platform::Bytes> rsaPriDecryptData(const platform::Bytes& data, const std::string& privateKey);

}  // namespace kzutils
