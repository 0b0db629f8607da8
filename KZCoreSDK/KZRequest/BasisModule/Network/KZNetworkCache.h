#pragma once
// Successful cloud replies kept on disk, so that a later identical request can be answered
// without the network. Freshness is the age of the stored body file against the reader's limit.
//
// Replies are kept per user: the files of a logged-in user lie in a folder named after a digest
// of the login token, so one user never reads another's replies, and logout removes them.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "KZResponseInfo.h"
#include "platform/Bytes.h"
#include "platform/Error.h"

class KZRequestSetup;

class KZNetworkCache {
 public:
  enum CacheType { kBodyFile = 0, kHeaderFile = 1 };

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
                                  std::optional<std::string> userScope = std::nullopt);
  std::optional<platform::Bytes> getCacheWithSetup(const KZRequestSetup& setup,
                                                   std::optional<std::string> userScope = std::nullopt);
  // Removes every stored reply of one user (logout).
  void removeRepliesOfUser(const std::string& userScope);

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
  mutable std::recursive_mutex accessLock_;
  std::filesystem::path storagePath_;
  bool shouldRespectCacheControlHeaders_ = true;
};
