#pragma once
// One resumable file download. Each model has an HTTP session of its own and one download task
// at a time. The file lands in the private temporary directory under the MD5 of its URL; on
// success it is read into memory, removed, and its bytes handed to the completion block. A
// download that fails or that the user cancels keeps its resume data (in memory only), from which
// dataTaskResume() makes a new task: when the orchestrator asks again for the URL, or by itself
// when the network becomes reachable again.
//
// Main thread: the session delivers progress and completions there, and reachability changes
// are announced there.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Bytes.h"
#include "platform/Error.h"
#include "platform/HttpSession.h"
#include "platform/NotificationCenter.h"

class KZConnectionModel;

class KZConnectionModelDelegate {
 public:
  enum class Op { DidFinishLoading, DidFail };
  virtual ~KZConnectionModelDelegate() = default;
  // Whether the delegate answers an operation; only answered operations are sent.
  virtual bool answers(Op op) const = 0;
  virtual void connectionDidFinishLoading(KZConnectionModel&) {}
  virtual void connection(KZConnectionModel&, const platform::Error& /*didFailWithError*/) {}
};

class KZConnectionModel : public std::enable_shared_from_this<KZConnectionModel> {
 public:
  using ProgressBlock = std::function<void(const platform::HttpProgress& progress)>;
  using DestinationBlock = std::function<std::filesystem::path(const platform::HttpResponse& response)>;
  // Response, file location, bytes, error: once per task.
  using CompletionHandlerBlock = std::function<void(
      const std::optional<platform::HttpResponse>& response, const std::optional<std::filesystem::path>& file,
      const std::optional<platform::Bytes>& data, const platform::OptionalError& error)>;

  // Makes the session and a download task for the request (not started), and starts observing
  // reachability. The delegate is held weakly: the orchestrator that is the delegate owns its models.
  static std::shared_ptr<KZConnectionModel> initWithRequest(platform::HttpRequest request,
                                                            const std::shared_ptr<KZConnectionModelDelegate>& delegate);
  ~KZConnectionModel();
  KZConnectionModel(const KZConnectionModel&) = delete;
  KZConnectionModel& operator=(const KZConnectionModel&) = delete;

  // Starts the current task (no effect on a running or finished one).
  void start();
  // Invalidates the session, cancelling its tasks; nothing is kept to resume from.
  void cancel();
  // Cancels the task so that it leaves resume data; the model then waits to be resumed.
  void cancelByUser();
  // With resume data held: makes a new task from it (not started); else nothing.
  void dataTaskResume();
  // The absolute URL of the task's current request; "" without a task.
  std::string getUrl() const;

  bool isExistResumeFile(const platform::HttpRequest& request) const;
  // The temporary directory joined with the lower-case MD5 of the URL's text, no extension.
  static std::filesystem::path returnLocalFilePath(const std::string& url);
  // Stores a value under the URL in a process-wide table (kept for callers; nothing reads it).
  static void addLocalResumeFile(const nlohmann::json& value, const std::string& url);
  static std::optional<nlohmann::json> localResumeFile(const std::string& url);

  void registerNetwork();
  void reachabilityChanged(const platform::Notification& notification);
  // The end of a task.
  void comletionHandler(const std::optional<platform::HttpResponse>& response,
                        const std::optional<std::filesystem::path>& filePath, const platform::OptionalError& error);

  std::shared_ptr<KZConnectionModelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KZConnectionModelDelegate>& delegate) { delegate_ = delegate; }
  const std::optional<platform::Bytes>& resultData() const { return resultData_; }
  const std::shared_ptr<platform::HttpTask>& downloadTask() const { return downloadTask_; }
  const std::shared_ptr<platform::HttpSession>& sessionManager() const { return sessionManager_; }

  const ProgressBlock& progressBlock() const { return progressBlock_; }
  void setProgressBlock(ProgressBlock block) { progressBlock_ = std::move(block); }
  const DestinationBlock& destinationBlock() const { return destinationBlock_; }
  void setDestinationBlock(DestinationBlock block) { destinationBlock_ = std::move(block); }  // never called
  const CompletionHandlerBlock& completionHandlerBlock() const { return completionHandlerBlock_; }
  void setCompletionHandlerBlock(CompletionHandlerBlock block) { completionHandlerBlock_ = std::move(block); }
  bool isForResume() const { return isForResume_; }
  void setIsForResume(bool value) { isForResume_ = value; }
  const std::optional<platform::Bytes>& resumeData() const { return resumeData_; }
  void setResumeData(std::optional<platform::Bytes> data);

 private:
  explicit KZConnectionModel(platform::HttpRequest request);
  std::shared_ptr<platform::HttpTask> makeTask(const std::optional<platform::Bytes>& fromResumeData);
  void failWith(const std::optional<platform::HttpResponse>& response, const std::optional<std::filesystem::path>& file,
                const platform::Error& error);

  std::weak_ptr<KZConnectionModelDelegate> delegate_;
  std::optional<platform::Bytes> resultData_;
  std::shared_ptr<platform::HttpTask> downloadTask_;
  std::shared_ptr<platform::HttpSession> sessionManager_;
  bool isForResume_ = false;
  ProgressBlock progressBlock_;
  DestinationBlock destinationBlock_;
  CompletionHandlerBlock completionHandlerBlock_;
  std::optional<platform::Bytes> resumeData_;

  const platform::HttpRequest request_;  // to start over when the resume data cannot be used
  platform::ObserverToken reachabilityObservation_;
};
