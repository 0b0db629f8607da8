/*
 * Keeps replies as pairs of files, a header plist and a body, whose shared stem is an MD5 of the
 * request's URL text, in one folder per user. A look-up goes from setup to URL text to key to
 * path, then tests the body's age and its length and digest. A store writes the pair and now and
 * then trims the permanent store. accessLock_ guards the root path and the work on the files,
 * while wantedMutex_ guards only the in-memory sets; when both are held, accessLock_ is taken
 * first. Until setStoragePath has given a root, look-ups find nothing and stores write nothing.
 */
#include "KZNetworkCache.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "KZConfig_Private.h"
#include "KZLog.h"
#include "KZLogRedaction.h"
#include "KZPlistJson.h"
#include "KZRequestSetup.h"
#include "platform/AsciiText.h"
#include "platform/Clock.h"
#include "platform/Digest.h"
#include "platform/Directories.h"
#include "platform/FormEncoding.h"
#include "platform/Format.h"
#include "platform/URL.h"

namespace fs = std::filesystem;

namespace {

// Look-ups try this store first, but replies stored by this class go only to PermanentStore.
constexpr const char* kSessionStore = "SessionStore";
constexpr const char* kPermanentStore = "PermanentStore";
// What the header file says of its body, to tell a whole body from one cut short.
constexpr const char* kBodyLength = "X-HttpReplyStore-Body-Length";
constexpr const char* kBodyDigest = "X-HttpReplyStore-Body-MD5";
constexpr int kStoresBetweenTrims = 256;

// HTTP field names ignore case while JSON keys do not, so the fields are walked instead of looked
// up. A field whose value is not a string counts as absent.
std::optional<std::string> headerValue(const nlohmann::json& headers, const std::string& name) {
  if (!headers.is_object()) return std::nullopt;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (platform::equalsIgnoringAsciiCase(it.key(), name) && it.value().is_string())
      return it.value().get<std::string>();
  }
  return std::nullopt;
}

// Wall-clock seconds of a file's last change.
std::optional<double> modificationDate(const fs::path& path) {
  std::error_code ec;
  auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  // The epoch of file_clock depends on the library; converting to the system clock makes the
  // result comparable with Clock::now().
  auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::duration<double>(system.time_since_epoch()).count();
}

// Negative integers are kept in the list's unsigned integers and read back as signed values.
std::string plistXml(const nlohmann::json& headers) {
  std::unique_ptr<void, decltype(&plist_free)> dict(plist_new_dict(), &plist_free);
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    const auto& v = it.value();
    // Booleans, nulls, arrays and objects have no branch of their own and are kept as their JSON
    // text. An integer of -1 is written as 18446744073709551615 and becomes -1 again when read
    // with KZPlistIntegers::Signed.
    plist_t item = nullptr;
    if (v.is_string())
      item = plist_new_string(v.get<std::string>().c_str());
    else if (v.is_number_float())
      item = plist_new_real(v.get<double>());
    else if (v.is_number_integer())
      item = plist_new_uint(uint64_t(v.get<int64_t>()));
    else
      item = plist_new_string(platform::jsonText(v).c_str());
    plist_dict_set_item(dict.get(), it.key().c_str(), item);  // the dictionary owns the item
  }
  char* raw = nullptr;
  uint32_t length = 0;
  plist_to_xml(dict.get(), &raw, &length);
  // The library allocates the text with malloc, so it is released with free. If no text was made,
  // raw stays null and the result is an empty string.
  std::unique_ptr<char, decltype(&std::free)> xml(raw, &std::free);
  return xml ? std::string(xml.get(), length) : std::string();
}

}  // namespace

KZNetworkCache& KZNetworkCache::sharedCache() {
  // The static makes the first call build the cache once, even when threads race for it. The
  // object is never deleted, so code running at process exit can still use it.
  static KZNetworkCache* cache = [] {
    auto* made = new KZNetworkCache();
    // A failure leaves the cache without its folders: stores and look-ups then find nothing.
    made->setStoragePath(platform::Directories::caches() / "HttpReplyStoreCache");
    return made;
  }();
  return *cache;
}

KZNetworkCache::KZNetworkCache() = default;

// Sets the root and then makes its folders, stopping at the first one that fails. The new root
// stays in effect even when an error is returned.
std::optional<platform::Error> KZNetworkCache::setStoragePath(const fs::path& path) {
  std::lock_guard lock(accessLock_);
  storagePath_ = path;
  {
    // The index describes the old root, so it is dropped, and wantedFromMemory answers Unknown for
    // URLs not in wanted_ until indexStoredReplies lists the new one. wanted_ stays, because it
    // names URLs and not files.
    std::lock_guard wantedLock(wantedMutex_);
    storedKeys_.clear();
    storedKeysListed_ = false;
  }
  for (const fs::path& dir : {path, path / kSessionStore, path / kPermanentStore}) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) continue;
    // Something exists here that is not a directory, such as a plain file of the same name; it is
    // reported and left alone.
    if (fs::exists(dir, ec)) {
      return platform::Error(
          "FileExistsAtCachePath", 0,
          {{platform::kLocalizedDescriptionKey,
            platform::format("Cannot create a directory for the cache at '%@', because a file already exists",
                             dir.string())}});
    }
    platform::makePrivateDirectories(dir);  // replies are the user's data
    // Success is judged by whether the directory is there now, which also covers one made by
    // another process in the meantime.
    if (!fs::is_directory(dir, ec)) {
      return platform::Error("FailedToCreateCacheDirectory", 0,
                             {{platform::kLocalizedDescriptionKey,
                               platform::format("Failed to create a directory for the cache at '%@'", dir.string())}});
    }
  }
  return std::nullopt;
}

fs::path KZNetworkCache::storagePath() const {
  std::lock_guard lock(accessLock_);
  return storagePath_;
}

// The scope is "u" and the first 32 hex digits of the token's SHA-256, so the token itself never
// shows in a path. A new token gives a new scope, and replies stored under the old one are no
// longer found.
std::string KZNetworkCache::userScope(const std::optional<std::string>& token) {
  if (!token || token->empty()) return "";
  return "u" + platform::hexString(platform::sha256(*token)).substr(0, 32);
}

std::string KZNetworkCache::currentUserScope() { return userScope(KZConfig_Private::sharedConfig().token()); }

// Reads storagePath_ without locking, so callers hold accessLock_. An empty scope gives the
// store's own folder, which also contains the users' folders.
fs::path KZNetworkCache::folder(const char* store, const std::string& scope) const {
  fs::path dir = storagePath_ / store;
  return scope.empty() ? dir : dir / scope;
}

std::optional<std::string> KZNetworkCache::keyForURL(const std::string& url) {
  if (url.empty()) return std::nullopt;
  std::string text = url;
  // Exactly one trailing slash is dropped, so "list/" and "list" share a key while "list//"
  // becomes "list/" and has another.
  if (text.ends_with("/")) text.pop_back();
  return platform::md5Hex(text, true);
}

// Builds the text that names a reply: server S and function F give "S&F", and parameters follow
// after one more '&'. Whoever stores a reply must pass the same text as its URL, or
// getCacheWithSetup will not find it.
std::string KZNetworkCache::urlWithSetup(const KZRequestSetup& setup) {
  std::string url = setup.serverURL.value_or("");
  if (setup.functionId) url.append(1, '&').append(*setup.functionId);
  // Parameters are part of the name for every method, so that two GETs with different
  // parameters never share a stored reply.
  if (setup.params && setup.params->is_object() && !setup.params->empty())
    url.append(1, '&').append(platform::queryString(*setup.params));
  return url;
}

// Stores and look-ups both take the extension from here, so they arrive at the same file name. A
// URL that does not parse gets "html" too.
std::string KZNetworkCache::bodyExtension(const std::string& url) {
  std::string ext;
  if (auto parsed = platform::URL::parse(url)) ext = parsed->pathExtension();
  // The name of a file never takes more than a short run of letters and digits from outside.
  bool safe = !ext.empty() && ext.size() <= 16 &&
              std::all_of(ext.begin(), ext.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  return safe ? ext : "html";
}

// Header and body get the same stem and folder; bodyIsWhole and trim rely on that to match them
// up.
std::optional<fs::path> KZNetworkCache::pathToStoreCached(const std::string& url, CacheType type,
                                                          const std::string& scope) {
  std::lock_guard lock(accessLock_);
  auto key = keyForURL(url);
  if (storagePath_.empty() || !key) return std::nullopt;
  std::string name = *key + "." + (type == kHeaderFile ? std::string("cachedheaders") : bodyExtension(url));
  return folder(kPermanentStore, scope) / name;
}

// A file in the session store hides one of the same name in the permanent store.
std::optional<fs::path> KZNetworkCache::pathToFile(const std::string& fileName, const std::string& scope) {
  std::lock_guard lock(accessLock_);
  if (storagePath_.empty()) return std::nullopt;
  std::error_code ec;
  for (const char* store : {kSessionStore, kPermanentStore}) {
    fs::path candidate = folder(store, scope) / fileName;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> KZNetworkCache::pathToCachedResponseDataForURL(const std::string& url,
                                                                       const std::string& scope) {
  auto key = keyForURL(url);
  if (!key) return std::nullopt;
  return pathToFile(*key + "." + bodyExtension(url), scope);
}

std::optional<fs::path> KZNetworkCache::pathToCachedResponseHeadersForURL(const std::string& url,
                                                                          const std::string& scope) {
  auto key = keyForURL(url);
  if (!key) return std::nullopt;
  return pathToFile(*key + ".cachedheaders", scope);
}

// Returns the stored body as it lies, with no test of age, length or digest; getCacheWithSetup
// makes those tests.
std::optional<platform::Bytes> KZNetworkCache::cachedResponseDataForURL(const std::string& url,
                                                                        const std::string& scope) {
  auto path = pathToCachedResponseDataForURL(url, scope);
  if (!path) return std::nullopt;
  auto text = platform::readFile(*path);
  if (!text) return std::nullopt;
  return platform::bytesOf(*text);
}

// The result holds the X-HttpReplyStore- fields added at storing as well as the reply's own.
// Signed undoes the unsigned form in which plistXml writes integers.
std::optional<nlohmann::json> KZNetworkCache::cachedResponseHeadersForURL(const std::string& url,
                                                                          const std::string& scope) {
  auto path = pathToCachedResponseHeadersForURL(url, scope);
  if (!path) return std::nullopt;
  auto text = platform::readFile(*path);
  return text ? KZPlistDictionary(*text, KZPlistIntegers::Signed) : std::nullopt;
}

// A search within the value, so a list such as "deflate, gzip" counts as compressed too.
bool KZNetworkCache::isResponseCompressed(const nlohmann::json& headers) {
  auto encoding = headerValue(headers, "Content-Encoding");
  return encoding && encoding->find("gzip") != std::string::npos;
}

std::optional<double> KZNetworkCache::dateFromRFC1123String(const std::string& text) {
  // The weekday is expected only if the text has a comma, and seconds only if it has two colons. A
  // text with both ends up with the pattern "%a, %d %b %Y %H:%M:%S ", one with neither with "%d %b
  // %Y %H:%M ".
  std::string format = platform::format("%@dd MMM yyyy HH:mm%@ z", text.find(',') != std::string::npos ? "EEE, " : "",
                                        std::count(text.begin(), text.end(), ':') == 2 ? ":ss" : "");
  // The same forms in strptime's words.
  std::string pattern = format;
  auto replace = [&](const std::string& from, const std::string& to) {
    auto at = pattern.find(from);
    if (at != std::string::npos) pattern.replace(at, from.size(), to);
  };
  replace("EEE", "%a");
  replace("dd", "%d");
  replace("MMM", "%b");
  replace("yyyy", "%Y");
  replace("HH", "%H");
  replace("mm", "%M");
  replace("ss", "%S");
  // The zone is left out of the pattern, so strptime stops in front of it and the rest of the text
  // can be checked by hand.
  replace(" z", " ");
  struct tm tm {};
  const char* end = strptime(text.c_str(), pattern.c_str(), &tm);
  if (!end) return std::nullopt;
  std::string zone(end);
  zone.erase(0, zone.find_first_not_of(' '));
  // timegm reads the fields as UTC, so a time in any other zone is refused rather than returned
  // shifted by its offset.
  if (zone != "GMT" && zone != "UTC" && zone != "Z" && zone != "+0000") return std::nullopt;
  return double(timegm(&tm));
}

// A maxAge other than 0 from the caller wins over the headers. With 0, a max-age in Cache-Control
// is tried first, then Expires.
std::optional<double> KZNetworkCache::expiryDateForRequest(const nlohmann::json& headers, double maxAge) {
  if (maxAge == 0) {
    if (auto control = headerValue(headers, "Cache-Control")) {
      std::string value = platform::asciiLowercase(*control);
      auto at = value.find("max-age");
      if (at != std::string::npos) {
        // Steps over the 7 characters of "max-age", then blanks, one '=' and blanks again. In
        // "max-age = 60" the digits start at index 10 and end before 12, giving 60.
        size_t i = at + 7;
        while (i < value.size() && value[i] == ' ') ++i;
        if (i < value.size() && value[i] == '=') ++i;
        while (i < value.size() && value[i] == ' ') ++i;
        size_t digits = i;
        while (digits < value.size() &&
               (std::isdigit(static_cast<unsigned char>(value[digits])) || value[digits] == '.'))
          ++digits;
        // Without digits maxAge stays 0, and Expires is asked instead.
        if (digits > i) maxAge = std::strtod(value.substr(i, digits - i).c_str(), nullptr);
      }
    }
  }
  if (maxAge != 0) return platform::Clock::current().now() + maxAge;
  if (auto expires = headerValue(headers, "Expires")) return dateFromRFC1123String(*expires);
  return std::nullopt;
}

void KZNetworkCache::storeResponseForRequestURL(const std::string& url, double maxAge, const KZResponseInfo& info,
                                                const std::optional<std::string>& scope) {
  // The lock is recursive, because pathToStoreCached and trim take it again further down.
  std::lock_guard lock(accessLock_);
  // The handshake's reply carries the client key: it is never logged nor written.
  if (info.requestSetupModel && info.requestSetupModel->functionId &&
      info.requestSetupModel->functionId->find("client/config") != std::string::npos) {
    return;
  }
  // Only a missing scope means the current login; an empty string means nobody. A caller that
  // passes the scope keeps the reply with the user who asked, even if the login has changed since.
  std::string user = scope.value_or(currentUserScope());
  KZLOG(3, " >>>> cache network data for url -> %@ -> %@ <<<<", KZLogRedaction::redactedPairs(url),
        info.responseStatusCode.value_or(0));
  if (!info.responseHeader.is_object() || info.responseHeader.empty()) return;
  int64_t status = info.responseStatusCode.value_or(0);
  // A reply without a status counts as 0 and is not stored.
  if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307) return;
  auto headerPath = pathToStoreCached(url, kHeaderFile, user);
  auto bodyPath = pathToStoreCached(url, kBodyFile, user);
  if (!headerPath || !bodyPath) return;
  // setStoragePath makes only the two stores, so a user's own folder comes into being with the
  // first reply stored for that user.
  platform::makePrivateDirectories(headerPath->parent_path());

  nlohmann::json headers = info.responseHeader;
  // The field is dropped so that a reader of the stored header does not try to unpack the body.
  if (isResponseCompressed(headers)) {
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (platform::equalsIgnoringAsciiCase(it.key(), "content-encoding")) {
        headers.erase(it);
        // Erasing invalidates the iterator, so the loop must end here.
        break;
      }
    }
  }
  // Recorded only: getCacheWithSetup goes by the body file's time and the reader's own limit, not
  // by this field.
  if (auto expiry = expiryDateForRequest(info.responseHeader, maxAge)) headers["X-HttpReplyStore-Expires"] = *expiry;
  headers["X-HttpReplyStore-Response-Status-Code"] = status;
  // Without a result the header records length 0 and no body file is written. A body left from an
  // earlier store under this name, of 10 bytes say, then fails the length test and is not served.
  std::string body = info.result ? platform::textOf(*info.result) : std::string();
  headers[kBodyLength] = int64_t(body.size());
  headers[kBodyDigest] = platform::md5Hex(body);
  // Written atomically: a reader on another queue sees the old file or the new one, never half.
  // Not forced to the disk: a cached reply may be lost, and the digest tells a cut one.
  platform::writeFileAtomically(*headerPath, plistXml(headers), 0600, false);
  // The header goes first. A look-up between the two writes may meet the old body with the new
  // header; if they differ, bodyIsWhole refuses it and the look-up is a miss.
  if (info.result) platform::writeFileAtomically(*bodyPath, body, 0600, false);
  noteWanted(url);
  // Only ever grows, so trim keeps replies for as long as the longest age given to a store in this
  // process.
  longestAge_ = std::max(longestAge_, maxAge);
  // The counter starts at -1, so the first store trims and sets it to 0; after that the 256th
  // store since the last trim does.
  if (storesSinceTrim_ < 0 || ++storesSinceTrim_ >= kStoresBetweenTrims) trim();
}

void KZNetworkCache::noteWanted(const std::string& url) {
  std::lock_guard lock(wantedMutex_);
  // Entries carry no scope, so a URL asked for by one user counts as wanted for all, and they are
  // not taken out again.
  wanted_.insert(url);
}

// Takes only wantedMutex_, so a caller does not wait while another thread works on the files under
// accessLock_.
KZNetworkCache::Wanted KZNetworkCache::wantedFromMemory(const std::string& url, const std::string& scope) {
  {
    std::lock_guard lock(wantedMutex_);
    if (wanted_.count(url)) return Wanted::Yes;  // asked for, or stored, in this process
    if (!storedKeysListed_) return Wanted::Unknown;
    if (storedKeys_.empty()) return Wanted::No;
  }
  // The digest is worked out with the mutex released, and not at all when the checks above have
  // already decided.
  auto key = keyForURL(url);
  std::lock_guard lock(wantedMutex_);
  return key && storedKeys_.count(scope + "/" + *key) ? Wanted::Yes : Wanted::No;
}

bool KZNetworkCache::wantsNothing() {
  std::lock_guard lock(wantedMutex_);
  // An empty index means something only once the store has been listed; before that it is merely
  // not filled.
  return storedKeysListed_ && storedKeys_.empty() && wanted_.empty();
}

void KZNetworkCache::indexStoredReplies() {
  {
    std::lock_guard lock(wantedMutex_);
    if (storedKeysListed_) return;
  }
  // wantedMutex_ has been released by now: taking accessLock_ under it would reverse the order
  // used when storing and could deadlock. Two threads may both get this far, which only inserts
  // the same keys twice.
  std::lock_guard lock(accessLock_);
  // The index stays unlisted here, so a call after a root has been set does the work.
  if (storagePath_.empty()) return;
  // Each store holds the files of nobody's replies, and a folder for each user's.
  std::vector<std::string> keys;
  std::error_code ec;
  for (const char* store : {kSessionStore, kPermanentStore}) {
    for (fs::directory_iterator it(storagePath_ / store, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec)) {
        const std::string scope = it->path().filename().string();
        // A separate error code, so that a user's folder that cannot be read does not end the walk
        // through the store.
        std::error_code inner;
        for (fs::directory_iterator file(it->path(), inner); !inner && file != fs::directory_iterator();
             file.increment(inner))
          keys.push_back(scope + "/" + file->path().stem().string());
      } else {
        // Nobody's files get an empty scope, hence "/key", the form wantedFromMemory asks for. The
        // stem drops the extension, so header and body give one key.
        keys.push_back("/" + it->path().stem().string());
      }
    }
  }
  std::lock_guard wantedLock(wantedMutex_);
  storedKeys_.insert(keys.begin(), keys.end());
  storedKeysListed_ = true;
}

// Falls back to the disk, unlike wantedFromMemory, so it needs no index. A hit is noted, and the
// next question for that URL is answered from memory.
bool KZNetworkCache::isWanted(const std::string& url, const std::string& scope) {
  {
    std::lock_guard lock(wantedMutex_);
    if (wanted_.count(url)) return true;
  }
  if (pathToCachedResponseDataForURL(url, scope)) {
    noteWanted(url);
    return true;
  }
  return false;
}

bool KZNetworkCache::bodyIsWhole(const fs::path& body, const std::string& contents) {
  auto header = body.parent_path() / (body.stem().string() + ".cachedheaders");
  std::error_code ec;
  // For a user's file the store is the grandparent folder, for nobody's the parent, so both are
  // compared. PermanentStore/u12/K.json without a header is refused, while SessionStore/K.json is
  // accepted.
  if (!fs::exists(header, ec)) {
    // A body with no header of its own: one that something else put in the session store, or
    // half a pair of ours.
    return body.parent_path().parent_path().filename() != kPermanentStore &&
           body.parent_path().filename() != kPermanentStore;
  }
  auto text = platform::readFile(header);
  auto fields = text ? KZPlistDictionary(*text, KZPlistIntegers::Signed) : std::nullopt;
  // A header that cannot be read or parsed vouches for nothing, so the body is refused.
  if (!fields) return false;
  // Replies stored before the header carried these are taken as they are.
  if (fields->contains(kBodyLength) && (*fields)[kBodyLength] != int64_t(contents.size())) return false;
  if (fields->contains(kBodyDigest) && (*fields)[kBodyDigest] != platform::md5Hex(contents)) return false;
  return true;
}

// Works in two passes over the permanent store: pairs past the age limit go first, then the oldest
// of the rest if they are still too big together. The session store is not touched.
void KZNetworkCache::trim() {
  std::lock_guard lock(accessLock_);
  storesSinceTrim_ = 0;
  if (storagePath_.empty()) return;
  const double limit = std::max(longestAge_, KZRequestSetup::kDefaultCacheAge);
  const double oldest = platform::Clock::current().now() - limit;
  // Header and body are weighed and removed as one, so that neither is left behind without the
  // other.
  struct Pair {
    fs::path folder;
    std::string stem;
    double modified = 0;
    uintmax_t bytes = 0;
  };
  std::map<std::string, Pair> pairs;  // by folder and stem
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(storagePath_ / kPermanentStore, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path& file = it->path();
    if (file.filename().string().front() == '.') continue;  // a file being written
    // The folder is part of the key, so the same URL stored for two users makes two pairs.
    auto& pair = pairs[(file.parent_path() / file.stem()).string()];
    pair.folder = file.parent_path();
    pair.stem = file.stem().string();
    pair.bytes += it->file_size(ec);
    // The newer of the two files dates the pair. A time that cannot be read counts as 0, which
    // makes the pair too old unless its other file has one.
    pair.modified = std::max(pair.modified, modificationDate(file).value_or(0));
  }
  // The body's extension is not kept in Pair, so the folder is searched for files with the stem.
  auto remove = [&](const Pair& pair) {
    for (auto it = fs::directory_iterator(pair.folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->path().stem() == pair.stem) fs::remove(it->path(), ec);
  };
  std::vector<Pair> kept;
  uintmax_t total = 0;
  for (auto& [name, pair] : pairs) {
    if (pair.modified < oldest) {
      remove(pair);
    } else {
      total += pair.bytes;
      kept.push_back(pair);
    }
  }
  if (total <= kMaxBytes) return;
  std::sort(kept.begin(), kept.end(), [](const Pair& a, const Pair& b) { return a.modified < b.modified; });
  for (const auto& pair : kept) {
    // The limit is 32 MiB and the target 24 MiB: with 33 pairs of 1 MiB each, the nine oldest are
    // removed.
    if (total <= kMaxBytes * 3 / 4) break;  // some room, so that the next stores do not trim at once
    remove(pair);
    // The total is unsigned; taking off no more than it holds keeps it from wrapping round to a
    // huge number.
    total -= std::min(total, pair.bytes);
  }
}

std::optional<platform::Bytes> KZNetworkCache::getCacheWithSetup(const KZRequestSetup& setup,
                                                                 const std::optional<std::string>& scope) {
  std::string url = urlWithSetup(setup);
  std::string user = scope.value_or(currentUserScope());
  KZLOG(3, " >>>> request cache for url -> %@ <<<<", KZLogRedaction::redactedPairs(url));
  noteWanted(url);  // from now on replies for it are kept, found or not
  auto path = pathToCachedResponseDataForURL(url, user);
  if (!path) return std::nullopt;
  auto modified = modificationDate(*path);
  // With an age of 60 and the clock at 1000, a body changed at 940 is still served and one changed
  // at 939 is not.
  if (!modified || *modified < platform::Clock::current().now() - setup.effectiveCacheAge()) return std::nullopt;
  auto text = platform::readFile(*path);
  // The check runs on the bytes already read, so what is returned is what was checked, even if the
  // file is replaced meanwhile.
  if (!text || !bodyIsWhole(*path, *text)) return std::nullopt;
  noteWanted(url);
  // The body itself is not logged: it may hold the user's data.
  KZLOG(3, " >>>> get origin data for setup -> %@  <<<<", platform::format("%lu bytes", text->size()));
  return platform::bytesOf(*text);
}

void KZNetworkCache::removeRepliesOfUser(const std::string& scope) {
  // An empty scope would name the stores themselves, and removing those would delete the replies
  // of all users.
  if (scope.empty()) return;
  std::lock_guard lock(accessLock_);
  std::error_code ec;
  for (const char* store : {kSessionStore, kPermanentStore}) fs::remove_all(folder(store, scope), ec);
}
