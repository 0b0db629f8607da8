#pragma once
// The I/O thread under every HttpSession: a libcurl multi handle served by curl_multi_poll.
// It runs downloads and every transfer started away from the main thread or reporting to
// another queue; data tasks started on the main thread for the main queue run on the main run
// loop instead (HttpLoopEngine).
#include <curl/curl.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "HttpTransfer.h"

namespace platform {

class HttpEngine {
 public:
  static HttpEngine& shared();
  ~HttpEngine();

  void start(std::shared_ptr<HttpTransfer> transfer);
  // Stops the transfer; with a resume handler a download keeps its partial file for resuming.
  void cancel(std::shared_ptr<HttpTransfer> transfer);

 private:
  HttpEngine();
  void loop();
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
