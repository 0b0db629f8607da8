#pragma once
// Successful cloud replies kept on disk, so that a later identical request can be answered
// without the network. Freshness is the age of the stored body file against the reader's limit.
//
// Replies are kept per user: the files of a logged-in user lie in a folder named after a digest
// of the login token, so one user never reads another's replies, and logout removes them.
//
// Files are replaced without forcing them to the disk: a crash of the process loses nothing,
// a power loss may lose the latest replies. The header file carries the body's length and
// digest, so a body cut short by a power loss is never served. Replies older than the longest
// age a reader asks for (five days at least) are removed, and the oldest go once the store
// holds more than kMaxBytes.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "KZResponseInfo.h"
#include "platform/Bytes.h"
#include "platform/Error.h"

class KZRequestSetup;

class KZNetworkCache {
 public:
  enum CacheType { kBodyFile = 0, kHeaderFile = 1 };
  static constexpr uintmax_t kMaxBytes = 32u * 1024u * 1024u;

  static KZNetworkCache& sharedCache();
  KZNetworkCache();

  // Creates root, root/SessionStore and root/PermanentStore; the error names what failed
  // ("FileExistsAtCachePath" or "FailedToCreateCacheDirectory").
  std::optional<platform::Error> setStoragePath(const std::filesystem::path& path);
  std::filesystem::path storagePath() const;
  bool shouldRespectCacheControlHeaders() const { return shouldRespectCacheControlHeaders_; }

  // The user the files belong to: "" for nobody, else a digest of the token. Defaults to the
  // current login token.
  static std::string userScope(const std::optional<std::string>& token);
  static std::string currentUserScope();

  void storeResponseForRequestURL(const std::string& url, double maxAge, const KZResponseInfo& info,
                                  const std::optional<std::string>& userScope = std::nullopt);
  std::optional<platform::Bytes> getCacheWithSetup(const KZRequestSetup& setup,
                                                   const std::optional<std::string>& userScope = std::nullopt);
  // Removes every stored reply of one user (logout).
  void removeRepliesOfUser(const std::string& userScope);

  // Whether a reply for the URL can be read back: a reader has looked it up in this process,
  // or a reply for it is stored already (which a reader left). A request that does not read
  // the cache itself has its reply stored only then.
  bool isWanted(const std::string& url, const std::string& userScope);
  // A reader will look the URL up (noted before its look-up is queued).
  void noteWanted(const std::string& url);
  // isWanted from memory alone, for any thread: No only when the URL has been neither asked for
  // nor stored in this process and no file of a reply for it was there when the store was
  // listed; Unknown until the store has been listed (indexStoredReplies).
  enum class Wanted { No, Yes, Unknown };
  Wanted wantedFromMemory(const std::string& url, const std::string& userScope);
  // No reply is wanted at all: the store has been listed and held none, and none has been asked
  // for or stored since. A reply can then be dropped without working out its name.
  bool wantsNothing();
  // Lists the stored replies' files once for wantedFromMemory (on the queue that stores them).
  void indexStoredReplies();
  // Removes stored replies older than the age limit, then the oldest while the store is too
  // big. Runs by itself every so many stores.
  void trim();

  static std::optional<std::string> keyForURL(const std::string& url);
  static std::string urlWithSetup(const KZRequestSetup& setup);
  // Expiry in wall-clock seconds from the reply headers, or none.
  static std::optional<double> expiryDateForRequest(const nlohmann::json& headers, double maxAge);
  static std::optional<double> dateFromRFC1123String(const std::string& text);
  static bool isResponseCompressed(const nlohmann::json& headers);
  // The body file's extension: the URL path's, when it is 1 to 16 letters and digits, else "html".
  static std::string bodyExtension(const std::string& url);

  std::optional<std::filesystem::path> pathToStoreCached(const std::string& url, CacheType type,
                                                         const std::string& userScope);
  std::optional<std::filesystem::path> pathToCachedResponseDataForURL(const std::string& url,
                                                                      const std::string& userScope);
  std::optional<std::filesystem::path> pathToCachedResponseHeadersForURL(const std::string& url,
                                                                         const std::string& userScope);
  std::optional<std::filesystem::path> pathToFile(const std::string& fileName, const std::string& userScope);
  std::optional<platform::Bytes> cachedResponseDataForURL(const std::string& url, const std::string& userScope);
  std::optional<nlohmann::json> cachedResponseHeadersForURL(const std::string& url, const std::string& userScope);

 private:
  std::filesystem::path folder(const char* store, const std::string& userScope) const;
  // Whether the body at the path matches what its header file says of it.
  bool bodyIsWhole(const std::filesystem::path& body, const std::string& contents);
  mutable std::recursive_mutex accessLock_;
  std::mutex wantedMutex_;
  std::unordered_set<std::string> wanted_;
  // "scope/key" of the files the store held when it was listed (guarded by wantedMutex_); what is
  // stored later is in wanted_. A file removed since is not taken out: it only sends a reply to
  // be looked at on disk, as before the index.
  std::unordered_set<std::string> storedKeys_;
  bool storedKeysListed_ = false;
  int storesSinceTrim_ = -1;  // -1: not trimmed yet in this process
  double longestAge_ = 0;
  std::filesystem::path storagePath_;
  bool shouldRespectCacheControlHeaders_ = true;
};
