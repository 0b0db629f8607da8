#pragma once
// One transfer of an HttpTask: what an engine needs to run it on a libcurl easy handle and to
// report its end. Two engines run transfers: the main run loop's (data tasks started on the main
// thread that report to the main queue; HttpLoopEngine) and the I/O thread (everything else;
// HttpEngine).
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "platform/HttpSession.h"

namespace platform {

class HttpLoopEngine;

// What an easy handle keeps of a plain data transfer (GET or form POST, no progress, no pinned
// key) when it is reused without a reset: every option but these two is the same for all such
// transfers or set again by the next one.
struct KeptOptions {
  std::string caFile;
  std::string proxy;
};

// An easy handle kept for the next transfer: reset, or holding the kept options.
struct SpareHandle {
  CURL* easy = nullptr;
  std::optional<KeptOptions> kept;
};

struct HttpTransfer {
  std::weak_ptr<HttpTask> weakTask;
  std::shared_ptr<HttpTask> task;  // held while an engine runs it
  // Shared with the session: a transfer never copies the session's settings.
  std::shared_ptr<const HttpSession::Configuration> configuration;
  HttpSession::ProgressHandler uploadProgress;
  HttpSession::ProgressHandler downloadProgress;
  HttpSession::DataCompletion dataCompletion;
  HttpSession::Destination destination;
  HttpSession::DownloadCompletion downloadCompletion;
  std::function<void(std::optional<Bytes>)> resumeHandler;

  // Set when the main run loop runs the transfer: its reports are made there, in place.
  HttpLoopEngine* loopEngine = nullptr;
  // The main run loop's engine lets a host have a few transfers in libcurl at once; the others
  // wait their turn (waiting), and their time-out runs from the start (waitDeadline, monotonic
  // nanoseconds).
  std::string hostKey;
  bool waiting = false;
  int64_t waitDeadline = -1;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  long timeoutSet = 0;  // milliseconds, as last set on the handle
  bool freshRetried = false;
  bool plain = false;  // a GET or form POST without progress or pinned key: its handle is kept unreset
  CURLcode setupFailure = CURLE_UNSUPPORTED_PROTOCOL;  // what a transfer that could not be set up ends with
  std::string caFile;                                  // the CA file this transfer's connections are checked with
  std::string caFileProblem;                           // why a connection was refused: the CA file is no regular file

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

  DispatchQueue& completionQueue() const;
  // Sets the request's options on an easy handle (fresh, reset, or holding the kept options of a
  // plain transfer) and takes it. False when the request cannot be sent (setupFailure says why);
  // the handle is then not taken.
  bool configure(CURL* easy, const KeptOptions* kept = nullptr);
  // The request's time-out in milliseconds, as configure() sets it.
  long timeoutMillis() const;
  // Sets the handle's time-outs (connect, and the whole transfer for data tasks).
  void setTimeout(long milliseconds);
  // A server closes a kept-alive connection that stood idle for its own while, and libcurl may
  // still take it for alive (TLS: the server's close_notify waiting in it reads as data). Its
  // retries then go to the next connection of the pool, dead for the same reason, and it gives
  // up after five. A request that never had a connection of its own and got no byte of an
  // answer was never served: it goes once more on a fresh connection. True when the handle is
  // set for that, to be added to the engine again.
  bool retryOnFreshConnection(CURLcode result);
  // Takes the easy handle back from the transfer for reuse: a plain transfer's handle keeps its
  // options (their next transfer sets its own over them), any other is reset. The transfer no
  // longer touches it.
  SpareHandle releaseEasy();

  // The end of a transfer, worked out while its easy handle is still at hand.
  struct Outcome {
    std::shared_ptr<HttpTask> task;
    // The task's response, set once as it completed and unchanged afterwards.
    const std::optional<HttpResponse>& response() const { return task->response_; }
    std::optional<Bytes> body;
    std::optional<std::filesystem::path> file;
    OptionalError error;
    std::optional<Bytes> resumeData;
    std::function<void(std::optional<Bytes>)> resumeHandler;
  };
  // Marks the transfer completed and works out its outcome; nothing once already completed or
  // when nobody holds the task any more.
  std::optional<Outcome> conclude(CURLcode result);
  // Hands an outcome to the task's blocks: in place (on the completion queue's own thread), or
  // queued onto the completion queue.
  void deliver(Outcome outcome, bool inPlace);
  // conclude() then a queued deliver(): an end reported from any thread.
  static void complete(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result);

  // Hands a progress report on (from inside a libcurl callback).
  void report(std::function<void()> progress);
};

}  // namespace platform
