/*
 * Loads images by URL from memory, then disk, then the network, and puts them into image views.
 * RemoteImage::set drops the view's earlier request and calls loadImage; disk reads and decoding
 * run on the global queue, and results come back on the main queue. A memory hit is the exception:
 * it completes before loadImage returns. The memory cache, the loader and the set of running
 * operations are guarded by mutex_, while the table of requests per view is not and stays on the
 * main thread.
 */
#include "ui/RemoteImage.h"

#include <map>

#include "platform/Digest.h"
#include "platform/Directories.h"
#include "platform/DispatchQueue.h"
#include "platform/HttpSession.h"
#include "platform/RunLoop.h"
#include "ui/ImageView.h"

namespace ui {

namespace {

platform::Error remoteError(int64_t code, const std::string& message, const std::string& url) {
  return platform::Error(kRemoteImageErrorDomain, code, {{"msg", message}, {"url", url}});
}

// Four bytes per pixel: 100 by 50 counts as 20,000. The cast comes first so that the product is
// computed as size_t.
size_t costOf(const Image& image) { return static_cast<size_t>(image.pixelWidth()) * image.pixelHeight() * 4; }

class HttpImageLoader : public RemoteImageLoader {
 public:
  HttpImageLoader() {
    auto configuration = platform::HttpSession::Configuration::ephemeral();
    configuration.acceptableContentTypes = {"image/*", "application/octet-stream"};
    session_ = platform::HttpSession::make(configuration);
  }
  std::function<void()> load(const std::string& url, Completion completion) override {
    platform::HttpRequest request;
    request.url = url;
    request.timeout = 15;
    request.setHeader("Accept", "image/*;q=0.8");
    auto task = session_->dataTask(
        request, nullptr, nullptr,
        [completion](const std::shared_ptr<platform::HttpTask>&, const std::optional<platform::HttpResponse>&,
                     const std::optional<platform::Bytes>& body, const platform::OptionalError& error) {
          if (error) return completion(std::nullopt, error);
          // A reply without a body is passed on as empty data, not as an error; decoding then
          // decides its fate.
          completion(body ? *body : platform::Bytes{}, std::nullopt);
        });
    task->resume();
    // The returned canceller holds the task weakly, so keeping it does not prolong a finished
    // task, and calling it late does nothing.
    std::weak_ptr<platform::HttpTask> weak = task;
    return [weak] {
      if (auto t = weak.lock()) t->cancel();
    };
  }

 private:
  std::shared_ptr<platform::HttpSession> session_;
};

}  // namespace

std::shared_ptr<RemoteImageLoader> makeHttpImageLoader() { return std::make_shared<HttpImageLoader>(); }

void RemoteImageOperation::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  // Moved out before the call, so the callable cannot be destroyed through canceller_ while it
  // runs. ended() comes last because it drops the manager's reference, which may be the last one
  // besides the caller's.
  auto canceller = std::move(canceller_);
  canceller_ = nullptr;
  if (canceller) canceller();
  RemoteImageManager::shared().ended(this);
}

RemoteImageManager& RemoteImageManager::shared() {
  static RemoteImageManager* manager = new RemoteImageManager();  // kept for the process
  return *manager;
}

void RemoteImageManager::setLoader(std::shared_ptr<RemoteImageLoader> loader) {
  std::lock_guard lock(mutex_);
  loader_ = std::move(loader);
}

std::shared_ptr<RemoteImageLoader> RemoteImageManager::loader() {
  std::lock_guard lock(mutex_);
  // Made on first use, so setting a loader beforehand avoids creating the HTTP one; setting null
  // brings it back at the next load.
  if (!loader_) loader_ = makeHttpImageLoader();
  return loader_;
}

std::filesystem::path RemoteImageManager::diskCacheDirectory() const {
  return platform::Directories::caches() / "KZImageCache";
}

std::filesystem::path RemoteImageManager::diskCachePath(const std::string& url) const {
  // Hashing turns any URL into a short name of fixed length without path separators.
  return diskCacheDirectory() / platform::md5Hex(url);
}

std::shared_ptr<Image> RemoteImageManager::imageFromMemory(const std::string& url) const {
  std::lock_guard lock(mutex_);
  auto it = memory_.find(url);
  if (it == memory_.end()) return nullptr;
  auto& order = const_cast<std::list<std::string>&>(order_);
  // Marks the entry as most recently used. splice relinks the node without copying it, so the
  // position stored in memory_ stays valid.
  order.splice(order.end(), order, it->second.position);
  return it->second.image;
}

void RemoteImageManager::storeInMemory(const std::string& url, const std::shared_ptr<Image>& image) {
  if (!image) return;
  std::lock_guard lock(mutex_);
  if (auto it = memory_.find(url); it != memory_.end()) {
    // The old image's cost comes off first; otherwise replacing a URL would count it twice.
    memoryBytes_ -= costOf(*it->second.image);
    order_.erase(it->second.position);
    memory_.erase(it);
  }
  order_.push_back(url);
  memory_[url] = {image, std::prev(order_.end())};
  memoryBytes_ += costOf(*image);
  // Evicts from the least recently used end. With a limit of 100, entries of 40 and 50 and a new
  // one of 30, the total of 120 drops to 80 once the 40 goes. The newest entry stays even if it
  // alone exceeds the limit.
  while (memoryBytes_ > memoryLimit && order_.size() > 1) {
    auto oldest = memory_.find(order_.front());
    memoryBytes_ -= costOf(*oldest->second.image);
    memory_.erase(oldest);
    order_.pop_front();
  }
}

void RemoteImageManager::clearMemory() {
  std::lock_guard lock(mutex_);
  memory_.clear();
  order_.clear();
  memoryBytes_ = 0;
}

void RemoteImageManager::clearDisk() {
  // Clearing is best effort: errors are dropped.
  std::error_code ignored;
  std::filesystem::remove_all(diskCacheDirectory(), ignored);
}

std::shared_ptr<RemoteImageOperation> RemoteImageManager::loadImage(const std::string& url, uint32_t options,
                                                                    Completion completion) {
  auto operation = std::make_shared<RemoteImageOperation>();
  // A refresh skips both caches when reading, but its result is still stored in them.
  if (!(options & RemoteImageRefreshCached)) {
    if (auto image = imageFromMemory(url)) {
      // Runs before the caller has the operation in hand; RemoteImage::set needs its shared state
      // for this case.
      if (completion) completion(image, std::nullopt, ImageCacheType::Memory, url);
      return operation;
    }
  }
  if ((options & (RemoteImageCacheMemoryOnly | RemoteImageRefreshCached)) == 0) {
    const auto path = diskCachePath(url);
    platform::DispatchQueue::global().async([this, operation, url, options, path, completion] {
      std::shared_ptr<Image> image;
      // A file that is missing or does not decode leaves image null, and the main-queue step then
      // goes on to the network.
      if (auto bytes = platform::readFile(path)) {
        image = Image::decode({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
      }
      platform::DispatchQueue::main().async([this, operation, url, options, image, completion] {
        // Checked on the main queue just before delivery, so a request cancelled during the disk
        // read neither reports nor starts a fetch. Until then the closures hold the operation,
        // which is not yet in running_.
        if (operation->isCancelled()) return;
        if (image) {
          storeInMemory(url, image);
          if (completion) completion(image, std::nullopt, ImageCacheType::Disk, url);
          return;
        }
        fetch(operation, url, options, completion);
      });
    });
    return operation;
  }
  fetch(operation, url, options, std::move(completion));
  return operation;
}

void RemoteImageManager::ended(const RemoteImageOperation* operation) {
  std::lock_guard lock(mutex_);
  // Finding nothing is normal: an operation cancelled before its fetch was never inserted.
  std::erase_if(running_, [operation](const auto& running) { return running.get() == operation; });
}

void RemoteImageManager::fetch(const std::shared_ptr<RemoteImageOperation>& operation, const std::string& url,
                               uint32_t options, Completion completion) {
  // A fetch holds its operation until it ends, so a caller that drops the handle still hears of
  // it; the loader's closures hold it only weakly, so a loader that keeps them makes no cycle.
  {
    std::lock_guard lock(mutex_);
    running_.insert(operation);
  }
  std::weak_ptr<RemoteImageOperation> weak = operation;
  auto finish = [this, weak, url, completion = std::move(completion)](const std::shared_ptr<Image>& image,
                                                                      const platform::OptionalError& error) {
    platform::DispatchQueue::main().async([this, weak, url, completion, image, error] {
      auto operation = weak.lock();
      // After a cancel the completion is not called at all, not even with an error.
      if (!operation || operation->isCancelled()) return;
      // The load is over, so the canceller and whatever it captured are let go.
      operation->canceller_ = nullptr;
      ended(operation.get());
      if (image) storeInMemory(url, image);
      if (completion) completion(image, error, ImageCacheType::None, url);
    });
  };
  operation->canceller_ =
      loader()->load(url, [url, options, finish, path = diskCachePath(url)](std::optional<platform::Bytes> data,
                                                                            const platform::OptionalError& error) {
        // A loader's own error is passed through; having neither data nor error becomes code -1,
        // and data that does not decode becomes -2 below.
        if (error || !data) return finish(nullptr, error ? error : remoteError(-1, "no image data", url));
        // Decoding may take a while: never on the main thread.
        platform::DispatchQueue::global().async([url, options, finish, path, data = std::move(*data)] {
          auto image = Image::decode(data);
          if (!image) return finish(nullptr, remoteError(-2, "the data is no image", url));
          if (!(options & RemoteImageCacheMemoryOnly)) {
            // The directory must exist before the write. The file gets the bytes as received, not
            // the decoded pixels, with access for its owner only. Nothing here checks for
            // cancellation, so a request cancelled during decoding can still fill the disk cache.
            platform::makePrivateDirectories(path.parent_path());
            platform::writeFileAtomically(path, std::string(data.begin(), data.end()), 0600);
          }
          finish(image, std::nullopt);
        });
      });
  if (operation->isCancelled()) operation->cancel();
}

namespace {
// The request each view has running; main thread only.
std::map<const ImageView*, std::shared_ptr<RemoteImageOperation>>& viewOperations() {
  static std::map<const ImageView*, std::shared_ptr<RemoteImageOperation>> operations;
  return operations;
}
}  // namespace

void RemoteImage::cancel(const ImageView& view) {
  auto& operations = viewOperations();
  auto it = operations.find(&view);
  if (it == operations.end()) return;
  // Taken out of the table before cancelling, so the operation stays alive through the call and
  // the table no longer lists it.
  auto operation = std::move(it->second);
  operations.erase(it);
  operation->cancel();
}

void RemoteImage::set(const std::shared_ptr<ImageView>& view, std::optional<std::string> url,
                      std::shared_ptr<Image> placeholder, uint32_t options, RemoteImageManager::Completion completion) {
  if (!view) return;
  // Comes before everything else, even for an empty URL, so a late result of the previous request
  // cannot replace the new placeholder.
  cancel(*view);
  view->setImage(std::move(placeholder));
  if (!url || url->empty()) {
    if (completion) completion(nullptr, remoteError(-3, "no URL", ""), ImageCacheType::None, "");
    return;
  }
  // Held weakly so that a slow download does not keep a discarded view alive; if the view is gone,
  // the completion is not called.
  std::weak_ptr<ImageView> weak = view;
  const ImageView* key = view.get();
  // Shared with the completion, which on a memory hit runs before loadImage has returned an
  // operation to compare or store.
  auto state = std::make_shared<std::pair<std::shared_ptr<RemoteImageOperation>, bool>>();  // operation, done
  auto operation = RemoteImageManager::shared().loadImage(
      *url, options,
      [weak, key, state, completion = std::move(completion)](const std::shared_ptr<Image>& image,
                                                             const platform::OptionalError& error,
                                                             ImageCacheType cacheType, const std::string& loaded) {
        state->second = true;
        auto& operations = viewOperations();
        // Removes the entry only if it is still this request's, since a newer set() may have put
        // its own under the same view.
        if (auto it = operations.find(key); it != operations.end() && it->second == state->first) operations.erase(it);
        auto target = weak.lock();
        if (!target) return;
        // On failure the placeholder stays, and the completion still receives the error.
        if (image) target->setImage(image);
        if (completion) completion(image, error, cacheType, loaded);
      });
  state->first = operation;
  // A memory hit has finished already: nothing to keep.
  if (!state->second) viewOperations()[key] = operation;
}

}  // namespace ui
