#pragma once
// The vendor cloud on loopback: an HTTPS server that checks "kz-sign" as the cloud does, answers
// with the reply envelope {code, msg, data}, keeps its records in SQLite and can be told to
// misbehave. Functions are looked up by functionId in a table; add one with setFunction().
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CloudCertificates.h"
#include "CloudRecords.h"

namespace httplib {
class SSLServer;
}

namespace kzcloud {

struct CloudRequest {
  struct FilePart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
  };
  std::string method;
  std::string functionId;
  std::string target;                               // as received
  std::map<std::string, std::string> params;        // form body and query pairs, decoded
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::vector<FilePart> files;                      // multipart file parts
  std::optional<UserRecord> user;                   // the owner of kz-token, when known
  int remotePort = 0;                               // the client's port: one per connection

  std::string header(const std::string& lowerName) const;
  std::string param(const std::string& name) const;
};

// What a function answers: usually ok(data) or failure(code, msg).
nlohmann::json ok(nlohmann::json data = nlohmann::json::object());
nlohmann::json failure(int code, const std::string& msg = "");

struct FunctionSpec {
  std::function<nlohmann::json(const CloudRequest&)> handler;
  std::vector<std::string> signedParams;  // signed beside the five common pairs
  bool checkSignature = true;
  bool needsLogin = false;  // kz-token must name a user, else code 100
};

// A function of a logged-in user: its signature covers these names beside the common pairs.
inline FunctionSpec signedFunction(std::vector<std::string> signedParams,
                                   std::function<nlohmann::json(const CloudRequest&)> handler) {
  FunctionSpec spec;
  spec.handler = std::move(handler);
  spec.signedParams = std::move(signedParams);
  spec.needsLogin = true;
  return spec;
}

// Ways to break a reply. Applied after the function has answered.
struct Fault {
  double delay = 0;       // seconds before the answer
  int httpStatus = 0;     // e.g. 404 or 500
  bool htmlBody = false;  // an HTML page instead of JSON
  bool emptyBody = false;
  bool emptyArray = false;  // "[]"
  // This text as the body, as it stands (for bodies that a JSON value cannot be built for,
  // such as ones nested thousands deep).
  std::optional<std::string> rawBody;
  bool leadingWhitespace = false;
  bool codeAsText = false;  // "code": "0"
  bool noCode = false;
  std::optional<int> code;  // answer this code (and msg) instead of the function's
  std::string msg;
  std::string contentType;  // replaces application/json
  std::string setCookie;    // a Set-Cookie field
  int remaining = -1;       // how many replies it spoils; -1: all
};

struct ServedFile {
  std::string content;
  std::string contentType = "application/octet-stream";
  size_t cutAfter = 0;  // > 0: the next transfer stops after this many bytes (once)
  // > 0: the next transfer stops sending after this many bytes and holds the connection open
  // until releaseStalledFiles() or stop() (once); lets a test act in the middle of a transfer.
  size_t stallAfter = 0;
};

class CloudEmulator {
 public:
  struct Options {
    std::filesystem::path directory;  // certificates and the database go here
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::vector<std::string> certificateNames = {"127.0.0.1", "localhost"};
    std::string liveServerUrl = "127.0.0.1:8883";  // what client/config hands out
    bool persistentRecords = false;                // records in directory/cloud.sqlite, else in memory
    // How long an idle connection is kept, as a cloud gateway keeps it. Clients keep their
    // connections for the next request: a server that closed them at once (0) would close one
    // just as a loaded client sends its next request on it, and that request is lost (-1005).
    // stop() ends idle connections itself, so a long wait does not slow it.
    int keepAliveSeconds = 5;
    // Server threads. Each one serves one connection at a time and holds it while it is kept
    // alive, so clients that keep connections need at least as many. 0: the library's default (8).
    int workerThreads = 32;
    // Called with each request as it arrives (on a server thread, one call at a time).
    std::function<void(const CloudRequest&)> onRequest;
  };

  explicit CloudEmulator(Options options);
  ~CloudEmulator();
  CloudEmulator(const CloudEmulator&) = delete;
  CloudEmulator& operator=(const CloudEmulator&) = delete;

  bool start();
  void stop();
  int port() const { return port_; }
  std::string baseURL() const;  // "https://host:port/"
  const std::filesystem::path& caFile() const { return certificates_.caFile; }
  CloudRecords& records() { return *records_; }

  void setFunction(const std::string& functionId, FunctionSpec spec);
  void setFault(const std::string& functionId, Fault fault);  // "*" for every function
  void clearFaults();
  void serveFile(const std::string& name, ServedFile file);  // GET /files/<name>, with ranges
  void releaseStalledFiles();
  void setLiveServerUrl(const std::string& url);

  // Replies of a function wait until released (or the emulator stops): a request stays in
  // flight for as long as a test needs, without timing.
  void holdReplies(const std::string& functionId);
  void releaseReplies(const std::string& functionId);
  int heldReplies() const;  // replies waiting now

  std::vector<CloudRequest> receivedRequests() const;
  void clearReceivedRequests();
  int fileTransfersStarted() const;

 private:
  void installRoutes();
  void installDefaultFunctions();
  std::optional<Fault> takeFault(const std::string& functionId);
  bool wait(double seconds);
  void waitForRelease();

  Options options_;
  CertificateFiles certificates_;
  std::unique_ptr<CloudRecords> records_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopCondition_;
  bool stopping_ = false;
  std::map<std::string, FunctionSpec> functions_;
  std::map<std::string, Fault> faults_;
  std::map<std::string, ServedFile> files_;
  std::vector<CloudRequest> received_;
  std::set<std::string> held_;
  int waiting_ = 0;
  int fileTransfers_ = 0;
  uint64_t releases_ = 0;
  std::string liveServerUrl_;
};

}  // namespace kzcloud
