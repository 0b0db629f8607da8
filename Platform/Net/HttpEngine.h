#pragma once
// The one I/O thread under every HttpSession: a libcurl multi handle served by curl_multi_poll.
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/HttpSession.h"

namespace platform {

// One transfer: what the engine needs to run a task and report its end.
struct HttpTransfer {
  std::weak_ptr<HttpTask> weakTask;
  std::shared_ptr<HttpTask> task;  // held while the engine runs it
  HttpSession::Configuration configuration;
  HttpSession::ProgressHandler uploadProgress;
  HttpSession::ProgressHandler downloadProgress;
  HttpSession::DataCompletion dataCompletion;
  HttpSession::Destination destination;
  HttpSession::DownloadCompletion downloadCompletion;
  std::function<void(std::optional<Bytes>)> resumeHandler;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  CURLcode setupFailure = CURLE_UNSUPPORTED_PROTOCOL;  // what a transfer that could not be set up ends with

  HttpResponse response;
  bool sawStatus = false;
  Bytes body;
  bool bodyTooLarge = false;

  // Downloads.
  std::filesystem::path partialPath;
  int64_t resumeOffset = 0;  // bytes already on disk when the task started
  FILE* file = nullptr;
  bool fileFailed = false;

  int64_t lastUp = -1, lastDown = -1;
  std::atomic<bool> cancelRequested{false};
  bool completed = false;

  ~HttpTransfer();
};

class HttpEngine {
 public:
  static HttpEngine& shared();
  ~HttpEngine();

  void start(std::shared_ptr<HttpTransfer> transfer);
  // Stops the transfer; with a resume handler a download keeps its partial file for resuming.
  void cancel(std::shared_ptr<HttpTransfer> transfer);

  // Reports the end of a transfer on its completion queue (any thread; the easy handle is gone).
  static void complete(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result);

 private:
  HttpEngine();
  void loop();
  bool configure(const std::shared_ptr<HttpTransfer>& transfer);
  void finish(CURL* easy, CURLcode result);

  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::deque<std::shared_ptr<HttpTransfer>> toStart_;
  std::deque<std::shared_ptr<HttpTransfer>> toCancel_;
  std::map<CURL*, std::shared_ptr<HttpTransfer>> running_;  // I/O thread only
};

}  // namespace platform
