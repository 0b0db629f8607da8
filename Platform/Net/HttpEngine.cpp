/*
 * Runs HTTP transfers on one background thread around a libcurl multi handle. Callers on other
 * threads only append to two queues under the mutex and wake the thread; its loop starts and
 * cancels transfers, drives libcurl and completes those that ended. The multi handle's transfers
 * and running_ therefore belong to that thread until it is joined.
 */
#include "HttpEngine.h"

namespace platform {

HttpEngine& HttpEngine::shared() {
  static HttpEngine engine;
  return engine;
}

HttpEngine::HttpEngine() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, HttpSession::kMaximumConnectionsPerHost);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, HttpSession::kMaximumIdleConnections);
  // Started last, because the loop uses multi_ at once.
  thread_ = std::thread([this] { loop(); });
}

HttpEngine::~HttpEngine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  // After the join no other thread uses running_ or multi_, so both can be taken apart here.
  thread_.join();
  for (auto& [easy, transfer] : running_) curl_multi_remove_handle(multi_, easy);
  running_.clear();
  curl_multi_cleanup(multi_);
}

void HttpEngine::start(std::shared_ptr<HttpTransfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    toStart_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

void HttpEngine::cancel(std::shared_ptr<HttpTransfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    toCancel_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

void HttpEngine::loop() {
  while (true) {
    std::deque<std::shared_ptr<HttpTransfer>> starting, cancelling;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      // Swapping empties the queues under a short lock, so start() and cancel() do not wait while
      // libcurl works.
      starting.swap(toStart_);
      cancelling.swap(toCancel_);
    }
    for (auto& transfer : starting) {
      if (transfer->cancelRequested) {
        HttpTransfer::complete(transfer, CURLE_ABORTED_BY_CALLBACK);
        continue;
      }
      CURL* easy = curl_easy_init();
      if (!easy) transfer->setupFailure = CURLE_OUT_OF_MEMORY;
      if (!easy || !transfer->configure(easy)) {
        if (easy) curl_easy_cleanup(easy);
        HttpTransfer::complete(transfer, transfer->setupFailure);
        continue;
      }
      running_[easy] = transfer;
      curl_multi_add_handle(multi_, easy);
    }
    // Handled after the starting batch, so a transfer queued in both during one pass has already
    // been started or completed.
    for (auto& transfer : cancelling) {
      auto it = transfer->easy ? running_.find(transfer->easy) : running_.end();
      if (it == running_.end()) continue;  // not started yet (handled above) or already done
      curl_multi_remove_handle(multi_, transfer->easy);
      running_.erase(it);
      HttpTransfer::complete(transfer, CURLE_ABORTED_BY_CALLBACK);
    }
    int active = 0;
    curl_multi_perform(multi_, &active);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      // The result is passed by value because the message does not outlive the handle's removal in
      // finish().
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    // Sleeps for at most a second; socket activity, a libcurl timeout or curl_multi_wakeup ends it
    // sooner.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

void HttpEngine::finish(CURL* easy, CURLcode result) {
  auto it = running_.find(easy);
  if (it == running_.end()) return;
  // This copy keeps the transfer alive once its map entry is erased.
  auto transfer = it->second;
  curl_multi_remove_handle(multi_, easy);
  if (transfer->retryOnFreshConnection(result)) {
    // Removing and adding the handle again makes libcurl run it anew; its running_ entry stays, so
    // a later cancel still finds it.
    curl_multi_add_handle(multi_, easy);
    return;
  }
  running_.erase(it);
  HttpTransfer::complete(transfer, result);
}

}  // namespace platform
