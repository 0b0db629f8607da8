/*
 * Gives callers a single constant object through which they reach the helpers, together with the
 * value types that those helpers take and return. A caller wraps its value in a KZObject, calls
 * through a slot such as KZUtils.trim and gets back a plain result, an optional or another
 * KZObject. Which alternative the KZObject holds decides how a helper treats it, so a wrong kind
 * can be answered with false, none or a fallback text at run time and is not caught by the
 * compiler.
 */
#pragma once
// KZUtils: the kit's helper functions, reached through one constant table of function pointers.
// The slot order is part of the library's interface: a slot is never moved or reused, and new helpers
// would only ever be appended.
//
// Values: a KZObject is what the helpers take where any object may come: none (std::monostate or a JSON
// null), a JSON value (text, number or boolean, array, dictionary), data (bytes), a date, an attributed text
// or a boxed value. Texts are UTF-8.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Bytes.h"
#include "platform/Error.h"
#include "platform/Rsa.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace ui {
// A forward declaration is enough, because the table names views only through shared_ptr.
class View;
}

// Equality needs both the text and the attributes to match, so the same words with other
// attributes are a different value.
struct KZAttributedString {
  std::string string;
  // Starts as an empty object and not as null. JSON null and {} are unequal, so a value whose
  // attributes were set to null would differ from one that was left at the default.
  nlohmann::json attributes = nlohmann::json::object();
  bool operator==(const KZAttributedString&) const = default;
};

// A value boxed with its type description (a point, a range, a structure's bytes).
struct KZBoxedValue {
  // Takes part in equality: the same bytes under another type description are a different value.
  std::string type;
  // Compared byte for byte, with no knowledge of the boxed type. Two structures that differ only
  // in padding bytes are therefore unequal.
  platform::Bytes bytes;
  bool operator==(const KZBoxedValue&) const = default;
};

using KZDate = std::chrono::system_clock::time_point;
using KZObject =
    std::variant<std::monostate, nlohmann::json, platform::Bytes, KZDate, KZAttributedString, KZBoxedValue>;

// The default is opaque black. getColorByHex fills the components in the range 0 to 1 by dividing
// by 255. Equality is exact on doubles, so a colour typed in as 0.5 does not equal one made from
// the hex pair 80, which is 128 / 255, about 0.502.
struct KZColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const KZColor&) const = default;
};

// An image file: its encoded bytes, its format ("png", "jpeg", "gif") and its size in pixels.
struct KZImage {
  std::string format;
  int width = 0;
  int height = 0;
  // Still in the encoded form named by format, so its length does not follow from width and
  // height.
  platform::Bytes data;
};

using KZOptionalText = std::optional<std::string>;
using KZErrorOut = std::optional<platform::Error>*;  // may be null

// Each slot is a plain function pointer, so it can hold a free function or a lambda without
// captures, but nothing that carries state of its own. Callers compiled against this layout find a
// helper by its offset, which is why changing a signature in place is as harmful as moving a slot.
// Where a slot returns an optional, nothing and an empty text are different answers; a slot
// returning a bare std::string has only the text itself, as arrayToJson does with its "[]"
// fallback.
struct KZUtilsTable {
  /* 0 */ KZOptionalText (*getFilePath)(const std::string& name, const std::string& type);
  /* 1 */ KZOptionalText (*getBundleFilePath)(const std::string& name, const std::string& type);
  /* 2 */ std::string (*getNowTimeStr)();
  /* 3 */ std::string (*getCurrentDateTimer)();
  /* 4 */ KZObject (*trim)(const KZObject& object);
  /* 5 */ bool (*checkSetAvailable)(const KZObject& object);
  /* 6 */ bool (*validateString)(const KZObject& object);
  /* 7 */ bool (*validateArray)(const KZObject& object);
  /* 8 */ bool (*validateDictionary)(const KZObject& object);
  /* 9 */ bool (*isEqualToString)(const KZObject& a, const KZObject& b);
  /* 10 */ bool (*isEqualToAttributedString)(const KZObject& a, const KZObject& b);
  /* 11 */ bool (*isEqualToNumber)(const KZObject& a, const KZObject& b);
  /* 12 */ bool (*isEqualToArray)(const KZObject& a, const KZObject& b);
  /* 13 */ bool (*isEqualToDictionary)(const KZObject& a, const KZObject& b);
  /* 14 */ bool (*isEqualToData)(const KZObject& a, const KZObject& b);
  /* 15 */ bool (*isEqualToDate)(const KZObject& a, const KZObject& b);
  /* 16 */ bool (*isEqualToValue)(const KZObject& a, const KZObject& b);
  /* 17 */ std::string (*createUUID)();
  /* 18 */ std::string (*getDeviceUDID)();
  /* 19 */ std::string (*getDeviceModel)();
  /* 20 */ std::string (*getClientVersion)();
  /* 21 */ std::string (*getOsVersion)();
  /* 22 */ int (*checkiOS)();
  /* 23 */ std::string (*getResolution)();
  /* 24 */ int (*getScreenSizeType)();
  /* 25 */ int (*getMachine)();
  /* 26 */ std::string (*bundleIdentifier)();
  /* 27 */ nlohmann::json (*getSpecialParams)();
  /* 28 */ std::shared_ptr<ui::View> (*findViewForClass)(const std::type_info& viewClass,
                                                         const std::vector<std::shared_ptr<ui::View>>& views);
  /* 29 */ bool (*isRetinaEnabled)();
  /* 30 */ std::string (*timeString)(double seconds);
  /* 31 */ std::string (*timeStringFromDay)(double seconds);
  /* 32 */ bool (*isCameraCanUse)();
  /* 33 */ double (*degreesToRadians)(double degrees);
  /* 34 */ double (*radiansToDegrees)(double radians);
  /* 35 */ void (*showAlert)(const KZOptionalText& message);
  /* 36 */ std::optional<KZColor> (*getColorByHex)(const std::string& hex);
  /* 37 */ KZOptionalText (*enDes)(const std::string& text, const std::string& key);
  /* 38 */ KZOptionalText (*deDes)(const std::string& text, const std::string& key);
  /* 39 */ std::string (*en3Des)(const std::string& text, const std::string& key);
  /* 40 */ std::string (*de3Des)(const std::string& text, const std::string& key);
  /* 41 */ std::string (*arrayToJson)(const KZObject& object);
  /* 42 */ std::string (*dictionaryToJson)(const KZObject& object);
  /* 43 */ KZObject (*jsonToArray)(const KZObject& object);
  /* 44 */ KZObject (*jsonToDictionary)(const KZObject& object);
  /* 45 */ KZOptionalText (*escapeHTML)(const KZOptionalText& text);
  /* 46 */ std::string (*unescapeHTML)(const KZOptionalText& text);
  /* 47 */ KZOptionalText (*escapeURIComponent)(const KZOptionalText& text);
  /* 48 */ KZOptionalText (*unescapeURIComponent)(const KZOptionalText& text);
  /* 49 */ std::string (*base64stringByEncodingData)(const platform::Bytes& data);
  /* 50 */ std::optional<platform::Bytes> (*base64decodeString)(const std::string& text);
  /* 51 */ std::string (*SHA1Digest)(const std::string& text);
  /* 52 */ std::string (*SHA1Mac)(const std::string& key, const std::string& text);
  /* 53 */ KZOptionalText (*sfGetPassword)(const KZOptionalText& username, const KZOptionalText& serviceName,
                                           KZErrorOut error);
  /* 54 */ void (*sfStoreUsername)(const KZOptionalText& username, const KZOptionalText& password,
                                   const KZOptionalText& serviceName, bool updateExisting, KZErrorOut error);
  /* 55 */ void (*sfDeleteItem)(const KZOptionalText& username, const KZOptionalText& serviceName, KZErrorOut error);
  /* 56 */ platform::RsaKeyRef (*rsaAddPeerPublicKey)(const std::string& tag, const std::string& keyText);
  /* 57 */ KZOptionalText (*rsaEncrypt)(const std::string& text, const platform::RsaKeyRef& key);
  /* 58 */ std::string (*rsaEncrypt1)(const std::string& text, const platform::RsaKeyRef& key);
  /* 59 */ void (*rsaremovePeerPublicKey)(const std::string& tag);
  /* 60 */ KZOptionalText (*getPathForBundleResource)(const std::string& name);
  /* 61 */ std::shared_ptr<KZImage> (*loadImageFromBundle)(const std::string& name);
  /* 62 */ KZOptionalText (*rsaPubEncryptString)(const std::string& text, const std::string& publicKey);
  /* 63 */ std::optional<platform::Bytes> (*rsaPubEncryptData)(const platform::Bytes& data,
                                                               const std::string& publicKey);
  /* 64 */ KZOptionalText (*rsaPubDecryptString)(const std::string& text, const std::string& publicKey);
  /* 65 */ std::optional<platform::Bytes> (*rsaPubDecryptData)(const platform::Bytes& data,
                                                               const std::string& publicKey);
  /* 66 */ KZOptionalText (*rsaPriDecryptString)(const std::string& text, const std::string& privateKey);
  /* 67 */ std::optional<platform::Bytes> (*rsaPriDecryptData)(const platform::Bytes& data,
                                                               const std::string& privateKey);
  /* 68 */ KZOptionalText (*getBuild)();
  /* 69 */ bool (*replaceMethodWithBlock)(const std::type_info& targetClass, const std::string& oldMethod,
                                          const std::string& newMethod, std::function<void()> block);
  /* 70 */ std::string (*timestamp)();
};

// One more than the last slot number, since the slots count from 0 to 70. Appending a helper means
// raising this number as well.
inline constexpr size_t kKZUtilsSlotCount = 71;
// Compares sizes only: with 8-byte pointers the table must take 71 * 8 = 568 bytes. It stops the
// build when a slot is added or dropped without the count, or when a member of another size slips
// in. Two swapped slots keep the size and pass unnoticed, so the order still has to be checked by
// eye.
static_assert(sizeof(KZUtilsTable) == kKZUtilsSlotCount * sizeof(void (*)()), "KZUtils has 71 slots, no gaps");

// Const, so no caller can point a slot at another function. The initialiser of its definition has
// to follow the slot order above.
extern const KZUtilsTable KZUtils;

KZ_API_END
