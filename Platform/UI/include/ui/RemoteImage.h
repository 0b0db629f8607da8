#pragma once
// Remote images for image views: a URL with a placeholder, option flags, and a completion that
// reports the image, the error, where the image came from and the URL. Images are fetched by a
// loader (HTTPS through the kit's HTTP session by default, with the peer verified; tests install
// their own), decoded off the main thread, and kept in a memory cache and a disk cache under the
// caches directory, keyed by the MD5 of the URL. Completions run on the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/Bytes.h"
#include "platform/Error.h"
#include "ui/Image.h"

namespace ui {

class ImageView;

// Where an image came from, by the platform's numbers.
enum class ImageCacheType { None = 0, Disk = 1, Memory = 2 };

// Option flags. Others are passed through and ignored.
enum RemoteImageOptions : uint32_t {
  RemoteImageCacheMemoryOnly = 1u << 2,  // never read or write the disk cache
  RemoteImageRefreshCached = 1u << 4,    // fetch again even when a cache holds the image
};

inline constexpr const char* kRemoteImageErrorDomain = "RemoteImageErrorDomain";

// Fetches the bytes behind a URL.
class RemoteImageLoader {
 public:
  using Completion = std::function<void(std::optional<platform::Bytes> data, platform::OptionalError error)>;
  virtual ~RemoteImageLoader() = default;
  // Starts fetching; the completion runs once, on any thread, unless the returned canceller is
  // called first.
  virtual std::function<void()> load(const std::string& url, Completion completion) = 0;
};

// The default loader: a GET over the kit's HTTP session (TLS verified, image types only).
std::shared_ptr<RemoteImageLoader> makeHttpImageLoader();

class RemoteImageOperation {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_; }

 private:
  friend class RemoteImageManager;
  bool cancelled_ = false;
  std::function<void()> canceller_;
};

class RemoteImageManager {
 public:
  using Completion = std::function<void(std::shared_ptr<Image> image, platform::OptionalError error,
                                        ImageCacheType cacheType, const std::string& url)>;

  static RemoteImageManager& shared();

  // nullptr restores the HTTP loader.
  void setLoader(std::shared_ptr<RemoteImageLoader> loader);
  // Looks in the memory cache (at once), then on disk, then fetches. The completion runs on the
  // main thread once, unless the operation is cancelled first: at once for a memory hit.
  std::shared_ptr<RemoteImageOperation> loadImage(const std::string& url, uint32_t options, Completion completion);

  std::shared_ptr<Image> imageFromMemory(const std::string& url) const;
  void storeInMemory(const std::string& url, const std::shared_ptr<Image>& image);
  void clearMemory();
  void clearDisk();
  // The folder of the disk cache, and the file of a URL in it.
  std::filesystem::path diskCacheDirectory() const;
  std::filesystem::path diskCachePath(const std::string& url) const;
  // Bytes of decoded pixels the memory cache holds at most.
  size_t memoryLimit = 64u * 1024 * 1024;

 private:
  RemoteImageManager() = default;
  std::shared_ptr<RemoteImageLoader> loader();
  void fetch(const std::shared_ptr<RemoteImageOperation>& operation, const std::string& url, uint32_t options,
             Completion completion);
  friend class RemoteImageOperation;
  void ended(const RemoteImageOperation* operation);

  mutable std::mutex mutex_;
  std::shared_ptr<RemoteImageLoader> loader_;
  std::list<std::string> order_;  // least recently used first
  struct Entry {
    std::shared_ptr<Image> image;
    std::list<std::string>::iterator position;
  };
  std::unordered_map<std::string, Entry> memory_;
  size_t memoryBytes_ = 0;
  std::set<std::shared_ptr<RemoteImageOperation>> running_;  // fetches in flight
};

// The image-view side: one request per view at a time.
class RemoteImage {
 public:
  // Cancels the view's request, shows the placeholder and loads the URL; the image is set on the
  // view when it arrives, then the completion runs. Without a URL the completion gets an error.
  static void set(const std::shared_ptr<ImageView>& view, std::optional<std::string> url,
                  std::shared_ptr<Image> placeholder, uint32_t options, RemoteImageManager::Completion completion);
  static void cancel(const ImageView& view);
};

}  // namespace ui
