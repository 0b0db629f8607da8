#include "KZConnectionModel.h"

#include "KZLog.h"
#include "KZNetworkReachabilityManager.h"
#include "KZRequestErrors.h"
#include "platform/Digest.h"
#include "platform/Directories.h"

namespace {

constexpr int64_t kFilePathNilCode = 5300;
constexpr int64_t kFileUnreadableCode = 5301;

// URL text to any value; written for callers, read by nobody in the kit.
std::mutex gLocalResumeFileMutex;
std::map<std::string, nlohmann::json>& gLocalResumeFile() {
  static auto* table = new std::map<std::string, nlohmann::json>();
  return *table;
}

}  // namespace

KZConnectionModel::KZConnectionModel(platform::HttpRequest request) : request_(std::move(request)) {}

std::shared_ptr<KZConnectionModel> KZConnectionModel::initWithRequest(
    platform::HttpRequest request, const std::shared_ptr<KZConnectionModelDelegate>& delegate) {
  auto model = std::shared_ptr<KZConnectionModel>(new KZConnectionModel(std::move(request)));
  model->delegate_ = delegate;
  model->registerNetwork();
  // A session of its own: cancelling this download never touches another one.
  model->sessionManager_ = platform::HttpSession::make(platform::HttpSession::Configuration{});
  model->downloadTask_ = model->makeTask(std::nullopt);
  return model;
}

KZConnectionModel::~KZConnectionModel() {
  reachabilityObservation_.reset();
  // Resume data not handed to a task yet is dropped: its partial file goes with it.
  if (isForResume_ && resumeData_) sessionManager_->discardResumeData(*resumeData_);
  sessionManager_->invalidateAndCancel();
}

std::shared_ptr<platform::HttpTask> KZConnectionModel::makeTask(const std::optional<platform::Bytes>& fromResumeData) {
  std::weak_ptr<KZConnectionModel> weak = weak_from_this();
  // The session hands progress to the main queue already.
  auto progress = [weak](const platform::HttpProgress& progress) {
    auto self = weak.lock();
    if (self && self->progressBlock_) self->progressBlock_(progress);
  };
  // Named after the final URL, so a redirected download is named after where it came from.
  auto destination = [](const platform::HttpResponse& response) { return returnLocalFilePath(response.url); };
  auto completion = [weak](const std::shared_ptr<platform::HttpTask>&,
                           const std::optional<platform::HttpResponse>& response,
                           const std::optional<std::filesystem::path>& file, const platform::OptionalError& error) {
    if (auto self = weak.lock()) {
      self->comletionHandler(response, file, error);
    } else if (file) {
      std::error_code ec;
      std::filesystem::remove(*file, ec);  // nobody is left to read it
    }
  };
  std::shared_ptr<platform::HttpTask> task;
  if (fromResumeData) task = sessionManager_->downloadTask(*fromResumeData, progress, destination, completion);
  // Resume data that cannot be used any more (its partial file is gone): start over rather
  // than leave the caller waiting for a task that never comes.
  if (!task) task = sessionManager_->downloadTask(request_, progress, destination, completion);
  return task;
}

void KZConnectionModel::start() {
  if (downloadTask_) downloadTask_->resume();
}

void KZConnectionModel::cancel() { sessionManager_->invalidateAndCancel(); }

void KZConnectionModel::cancelByUser() {
  if (!downloadTask_) return;
  // Paused from now on: the cancel's completion may reach us before the resume data does, and
  // must find the download still meant for resuming (else it is unregistered). Without resume
  // data the next request for the URL starts it over, for the same caller.
  isForResume_ = true;
  std::weak_ptr<KZConnectionModel> weak = weak_from_this();
  downloadTask_->cancelByProducingResumeData([weak](std::optional<platform::Bytes> data) {
    auto self = weak.lock();
    if (self && data && self->isForResume_) self->resumeData_ = std::move(data);
  });
}

void KZConnectionModel::dataTaskResume() {
  if (!isForResume_) return;
  isForResume_ = false;
  downloadTask_ = makeTask(resumeData_);
}

std::string KZConnectionModel::getUrl() const { return downloadTask_ ? downloadTask_->currentURL() : ""; }

void KZConnectionModel::setResumeData(std::optional<platform::Bytes> data) { resumeData_ = std::move(data); }

bool KZConnectionModel::isExistResumeFile(const platform::HttpRequest& request) const {
  std::error_code ec;
  return std::filesystem::exists(returnLocalFilePath(request.url), ec);
}

std::filesystem::path KZConnectionModel::returnLocalFilePath(const std::string& url) {
  return platform::Directories::temporary() / platform::md5Hex(url);
}

void KZConnectionModel::addLocalResumeFile(const nlohmann::json& value, const std::string& url) {
  std::lock_guard lock(gLocalResumeFileMutex);
  gLocalResumeFile()[url] = value;
}

std::optional<nlohmann::json> KZConnectionModel::localResumeFile(const std::string& url) {
  std::lock_guard lock(gLocalResumeFileMutex);
  auto it = gLocalResumeFile().find(url);
  if (it == gLocalResumeFile().end()) return std::nullopt;
  return it->second;
}

void KZConnectionModel::registerNetwork() {
  std::weak_ptr<KZConnectionModel> weak = weak_from_this();
  reachabilityObservation_ = platform::ObserverToken(platform::NotificationCenter::defaultCenter().addObserver(
      KZNetworkingReachabilityDidChangeNotification, [weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->reachabilityChanged(notification);
      }));
}

void KZConnectionModel::reachabilityChanged(const platform::Notification&) {
  // The monitor's status is the one the notification announces.
  int64_t status = KZNetworkReachabilityManager::sharedManager().networkReachabilityStatus();
  if (status <= KZNetworkReachabilityStatusNotReachable) return;
  KZLOG(3, "网络不可用...");
  dataTaskResume();
  start();
}

void KZConnectionModel::failWith(const std::optional<platform::HttpResponse>& response,
                                 const std::optional<std::filesystem::path>& file, const platform::Error& error) {
  if (completionHandlerBlock_) completionHandlerBlock_(response, file, std::nullopt, error);
  auto delegate = delegate_.lock();
  if (delegate && delegate->answers(KZConnectionModelDelegate::Op::DidFail)) delegate->connection(*this, error);
}

void KZConnectionModel::comletionHandler(const std::optional<platform::HttpResponse>& response,
                                         const std::optional<std::filesystem::path>& filePath,
                                         const platform::OptionalError& error) {
  auto keep = shared_from_this();  // the delegate may drop this model while it is told
  if (error) {
    KZLOG(3, "down load file fail error code = %ld domaim = %@", error->code, error->domain);
    if (error->userInfo.is_object() && !error->userInfo.empty()) {
      auto entry = error->userInfo.find(platform::kDownloadResumeDataKey);
      if (entry != error->userInfo.end() && entry->is_string()) {
        resumeData_ = platform::bytesOf(entry->get<std::string>());
        isForResume_ = true;
      } else if (!isForResume_) {
        resumeData_.reset();  // a pause keeps what its resume-data handler brought
      }
    }
    failWith(response, filePath, *error);
    return;
  }
  if (!filePath) {
    failWith(response, std::nullopt,
             platform::Error(KZFDownloadFileErrorDomain, kFilePathNilCode,
                             {{platform::kLocalizedDescriptionKey, "file path is nil"}}));
    return;
  }
  auto contents = platform::readFile(*filePath);
  std::error_code ec;
  std::filesystem::remove(*filePath, ec);
  if (!contents) {
    // A download that cannot be read is no success with nothing in it.
    failWith(response, filePath,
             platform::Error(KZFDownloadFileErrorDomain, kFileUnreadableCode,
                             {{platform::kLocalizedDescriptionKey, "file can not be read"}}));
    return;
  }
  resultData_ = platform::bytesOf(*contents);
  if (completionHandlerBlock_) completionHandlerBlock_(response, filePath, resultData_, std::nullopt);
  auto delegate = delegate_.lock();
  if (delegate && delegate->answers(KZConnectionModelDelegate::Op::DidFinishLoading)) {
    delegate->connectionDidFinishLoading(*this);
  }
}
