/*
 * Runs an HTTPS server that turns each call into a CloudRequest, finds the function named by its
 * path, checks signature and login, and sends the handler's JSON, changed by a fault if one is
 * set. The constructor opens the records and installs the functions; start() makes certificates,
 * binds and listens on its own thread; stop() wakes the waiters and joins it. One mutex guards the
 * state that tests and server threads share. One condition serves stopping, stalled files and held
 * replies, so each wait tests its own predicate. Handlers run without the mutex, since they may
 * lock it themselves.
 */
#include "CloudEmulator.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "BindingFunctions.h"
#include "CatalogueFunctions.h"
#include "CloudSignature.h"
#include "DeviceFunctions.h"
#include "DistrictFunctions.h"
#include "HomeFunctions.h"
#include "KzToolDigest.h"

namespace kzcloud {

namespace {

// Shuts down this process's connections that were accepted on `port` (their local end is the
// server's port; a client's own connection to it has the port only as its remote end).
void shutDownAcceptedConnections(int port) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return;
  // readdir is safe on a stream of its own, as this one is (readdir_r is deprecated).
  while (dirent* entry = ::readdir(fds)) {  // NOLINT(concurrency-mt-unsafe)
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor of this directory listing
    // itself.
    if (end == entry->d_name || *end || fd == ::dirfd(fds)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || local.ss_family != AF_INET)
      continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) continue;
    // What gets past this is shut down, not closed: the descriptor still belongs to the server's
    // worker, and closing it here would let its number be reused while the worker holds it.
    if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;  // the listener
    ::shutdown(int(fd), SHUT_RDWR);
  }
  ::closedir(fds);
}

// Decodes form encoding: "%41+b" becomes "A b". An incomplete or invalid escape such as "%4" or
// "%zz" is kept as it stands.
std::string decode(const std::string& text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && nibble(text[i + 1]) >= 0 && nibble(text[i + 2]) >= 0) {
      out.push_back(char(nibble(text[i + 1]) * 16 + nibble(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits before decoding, so an encoded '&' or '=' stays part of its value. "a=1&&b&c=x=y" gives a
// as "1", b as empty and c as "x=y". A key that is already in the map is overwritten.
void parsePairs(const std::string& text, std::map<std::string, std::string>& into) {
  size_t start = 0;
  while (start < text.size()) {
    size_t amp = text.find('&', start);
    std::string pair = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string key = decode(pair.substr(0, eq));
      into[key] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
}

std::string lower(std::string s) {
  // The cast matters for bytes above 127, since tolower is undefined for negative values.
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string millisecondsNow() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::to_string(ms.count());
}

}  // namespace

// Finds only lower-case names, because handleFunction stores them that way. An absent header reads
// as empty.
std::string CloudRequest::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}

// A missing parameter and an empty one look the same to the caller, and the checks for required
// parameters rely on that.
std::string CloudRequest::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

nlohmann::json ok(nlohmann::json data) { return {{"code", 0}, {"msg", ""}, {"data", std::move(data)}}; }

nlohmann::json failure(int code, const std::string& msg) { return {{"code", code}, {"msg", msg}, {"data", nullptr}}; }

// liveServerUrl_ is copied from options_, not from the moved parameter, so options_ must be
// declared before it in the class.
CloudEmulator::CloudEmulator(Options options) : options_(std::move(options)), liveServerUrl_(options_.liveServerUrl) {
  std::string path = options_.persistentRecords ? (options_.directory / "cloud.sqlite").string() : ":memory:";
  std::error_code ec;
  // The directory has to exist before the records open a database file in it. The records in turn
  // come before the install calls, as the catalogue creates its tables at once.
  std::filesystem::create_directories(options_.directory, ec);
  records_ = std::make_unique<CloudRecords>(path);
  installDefaultFunctions();
  installDeviceFunctions(*this);
  installBindingFunctions(*this);
  installDistrictFunctions(*this);
  installHomeFunctions(*this);
  installCatalogueFunctions(*this);
}

CloudEmulator::~CloudEmulator() { stop(); }

// With options_.port at 0 the port is known only after start() has bound it, so ask for the URL
// after that.
std::string CloudEmulator::baseURL() const { return "https://" + options_.host + ":" + std::to_string(port_) + "/"; }

bool CloudEmulator::start() {
  if (server_) return true;
  if (!generateCertificates(options_.directory, options_.certificateNames, certificates_)) return false;
  server_ = std::make_unique<httplib::SSLServer>(certificates_.certFile.c_str(), certificates_.keyFile.c_str());
  // The server is not valid if the certificate or key could not be loaded. Dropping it lets a
  // later start() try again instead of returning true at the top.
  if (!server_->is_valid()) {
    server_.reset();
    return false;
  }
  server_->set_payload_max_length(64u * 1024u * 1024u);
  server_->set_keep_alive_timeout(options_.keepAliveSeconds);
  // A reply goes out as headers then body: without this, Nagle's rule holds the body back until
  // the client's delayed ACK (about 40 ms on Linux) on every kept-alive connection.
  server_->set_tcp_nodelay(true);
  // As a cloud gateway does: many requests per kept-alive connection (the library's default is
  // five, which makes every fifth request pay a new TLS handshake).
  server_->set_keep_alive_max_count(1000);
  if (options_.workerThreads > 0) {
    size_t threads = size_t(options_.workerThreads);
    // The server takes ownership of the pool. The count is captured by value because this runs
    // later, when listening begins.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  }
  installRoutes();
  // Port 0 asks the system for any free port. Binding happens here, on the caller's thread, so a
  // failure can be returned and port_ is set before the listening thread starts.
  port_ = options_.port == 0 ? server_->bind_to_any_port(options_.host)
                             : (server_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
  if (port_ <= 0) {
    server_.reset();
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    // Needed for a start after a stop: with the flag still set, handleFunction would return
    // without a reply.
    stopping_ = false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that is already listening.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void CloudEmulator::stop() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set first, so that handlers waiting on a hold, a delay or a stalled file give
    // up. Otherwise the join below would have to wait for them.
    stopping_ = true;
  }
  stopCondition_.notify_all();
  if (server_) server_->stop();
  // The workers wait out each kept-alive connection before they end; ending the connections
  // lets them go at once. A connection accepted just before the stop is caught by the second pass.
  for (int pass = 0; pass < 2 && port_ > 0; ++pass) {
    if (pass) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shutDownAcceptedConnections(port_);
  }
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

// Returns true when the whole time has passed and false when stop() came first. Fault delays use
// it, so a long delay does not hold up the stop.
bool CloudEmulator::wait(double seconds) {
  std::unique_lock lock(mutex_);
  return !stopCondition_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

void CloudEmulator::setFunction(const std::string& functionId, FunctionSpec spec) {
  std::lock_guard lock(mutex_);
  functions_[functionId] = std::move(spec);
}

void CloudEmulator::setFault(const std::string& functionId, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[functionId] = std::move(fault);
}

void CloudEmulator::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void CloudEmulator::serveFile(const std::string& name, ServedFile file) {
  std::lock_guard lock(mutex_);
  files_[name] = std::move(file);
}

void CloudEmulator::releaseStalledFiles() {
  std::lock_guard lock(mutex_);
  // A counter rather than a flag: each waiter compares it with the value it saw on entry, so one
  // release frees all that are waiting now and none that come later.
  ++releases_;
  stopCondition_.notify_all();
}

void CloudEmulator::waitForRelease() {
  std::unique_lock lock(mutex_);
  uint64_t seen = releases_;
  // Bounded, so that a forgotten release cannot hold a server thread for ever.
  stopCondition_.wait_for(lock, std::chrono::seconds(30), [&] { return stopping_ || releases_ != seen; });
}

void CloudEmulator::setLiveServerUrl(const std::string& url) {
  std::lock_guard lock(mutex_);
  liveServerUrl_ = url;
}

// Holds back the reply only. The handler has already run by then, so its effects on the records
// can be seen while the client still waits.
void CloudEmulator::holdReplies(const std::string& functionId) {
  std::lock_guard lock(mutex_);
  held_.insert(functionId);
}

void CloudEmulator::releaseReplies(const std::string& functionId) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(functionId);
  }
  stopCondition_.notify_all();
}

int CloudEmulator::heldReplies() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::vector<CloudRequest> CloudEmulator::receivedRequests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void CloudEmulator::clearReceivedRequests() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

int CloudEmulator::fileTransfersStarted() const {
  std::lock_guard lock(mutex_);
  return fileTransfers_;
}

std::optional<Fault> CloudEmulator::takeFault(const std::string& functionId) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(functionId);
  // A fault set for the function itself goes before one set for "*", which matches any function.
  if (it == faults_.end()) it = faults_.find("*");
  if (it == faults_.end()) return std::nullopt;
  Fault fault = it->second;
  // With remaining at 2, the first call leaves 1 and the second reaches 0 and erases the fault. A
  // value of 0 at the start is not counted down, so that fault stays until clearFaults() or a new
  // setFault(). The copy is taken first because the erase would destroy it.
  if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
  return fault;
}

void CloudEmulator::installDefaultFunctions() {
  // client/config: issues a client id and key to an application, signed with the app key.
  FunctionSpec config;
  config.handler = [this](const CloudRequest& request) {
    auto client = records_->issueClient(request.param("appId"));
    std::string live;
    {
      // Locked only for the copy. This works because handlers are called with the mutex free.
      std::lock_guard lock(mutex_);
      live = liveServerUrl_;
    }
    return ok({{"clientId", client.clientId},
               {"clientKey", client.clientKey},
               {"timestamp", millisecondsNow()},
               {"liveServerUrl", live},
               {"uid", request.user ? request.user->uid : ""}});
  };
  functions_["client/config"] = config;

  // test/echo: answers what it received, so that tests can see encodings and headers.
  FunctionSpec echo;
  echo.checkSignature = false;
  echo.handler = [](const CloudRequest& request) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : request.headers) headers[name] = value;
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : request.files) {
      files.push_back({{"name", f.name},
                       {"fileName", f.fileName},
                       {"contentType", f.contentType},
                       {"size", f.content.size()},
                       {"md5", kztools::md5Hex(f.content)}});
    }
    return ok({{"method", request.method},
               {"functionId", request.functionId},
               {"target", request.target},
               {"params", request.params},
               {"headers", headers},
               {"files", files}});
  };
  functions_["test/echo"] = echo;

  // user/info: a signed call that needs a logged-in user.
  FunctionSpec info;
  // The dispatcher answers code 100 when there is no user, so the handler can dereference
  // request.user.
  info.needsLogin = true;
  info.handler = [](const CloudRequest& request) {
    return ok({{"uid", request.user->uid}, {"name", request.user->name}});
  };
  functions_["user/info"] = info;
}

void CloudEmulator::installRoutes() {
  auto handleFile = [this](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    ServedFile file;
    {
      std::lock_guard lock(mutex_);
      auto it = files_.find(name);
      if (it == files_.end()) {
        res.status = 404;
        res.set_content("<html><body>not found</body></html>", "text/html");
        return;
      }
      file = it->second;
      // The copy taken above keeps the cut and the stall for this transfer, and the client's next
      // request gets the file undisturbed.
      it->second.cutAfter = 0;  // a cut or a stall happens once
      it->second.stallAfter = 0;
      ++fileTransfers_;
    }
    // The tag depends on the content alone, so replacing a file with different bytes changes it
    // and an If-Range with the old tag no longer matches.
    std::string etag = "\"" + kztools::md5Hex(file.content) + "\"";
    res.set_header("ETag", etag);
    res.set_header("Accept-Ranges", "bytes");
    if (req.has_header("If-Range") && req.get_header_value("If-Range") != etag) {
      // The client's copy is of another version: send the whole file.
      const_cast<httplib::Request&>(req).ranges.clear();
    }
    // The provider runs after this handler has returned, so content and counter are shared
    // pointers captured by value and not references to locals.
    auto content = std::make_shared<std::string>(file.content);
    size_t cut = file.cutAfter;
    size_t stall = file.stallAfter;
    // Counts the bytes of this reply, not the position in the file, so for a ranged request the
    // cut and the stall are measured from the start of the range.
    auto sent = std::make_shared<size_t>(0);
    res.set_content_provider(content->size(), file.contentType,
                             [this, content, cut, stall, sent](size_t offset, size_t length, httplib::DataSink& sink) {
                               size_t chunk = std::min<size_t>(length, 16 * 1024);
                               // With a cut at 20000 the chunks are 16384 and 3616 bytes, and the
                               // next one is 0, which ends the transfer.
                               if (cut > 0 && *sent + chunk > cut) chunk = cut - *sent;
                               if (chunk == 0) return false;  // the cut: drop the connection
                               // The chunk is shortened to end exactly at the stall point. The
                               // next call then finds the two equal, waits for the release and
                               // goes on with a full chunk.
                               if (stall > 0 && *sent<stall&& * sent + chunk> stall) chunk = stall - *sent;
                               if (stall > 0 && *sent == stall) waitForRelease();
                               sink.write(content->data() + offset, chunk);
                               *sent += chunk;
                               return true;
                             });
  };
  // Registered before the catch-all GET below, because the server takes the first pattern that
  // matches.
  server_->Get(R"(/files/(.+))", handleFile);

  auto handleFunction = [this](const httplib::Request& req, httplib::Response& res) {
    CloudRequest request;
    request.method = req.method;
    request.target = req.target;
    std::string target = req.target;
    std::string query;
    // Works on the raw target and decodes after splitting. "/product/list&categoryId=1?x=2" gives
    // the function product/list with the parameters categoryId and x.
    if (auto q = target.find('?'); q != std::string::npos) {
      query = target.substr(q + 1);
      target = target.substr(0, q);
    }
    if (!target.empty() && target.front() == '/') target.erase(0, 1);
    // The kit's GET form appends "&pairs" straight to the functionId.
    if (auto amp = target.find('&'); amp != std::string::npos) {
      parsePairs(target.substr(amp + 1), request.params);
      target = target.substr(0, amp);
    }
    request.functionId = decode(target);
    parsePairs(query, request.params);
    for (const auto& [name, value] : req.headers) request.headers.emplace(lower(name), value);
    if (req.is_multipart_form_data()) {
      for (const auto& [name, part] : req.files) {
        // A part without a file name is an ordinary form field and becomes a parameter, so it
        // counts for the signature check like any other.
        if (part.filename.empty()) {
          request.params[name] = part.content;
        } else {
          request.files.push_back({name, part.filename, part.content_type, part.content});
        }
      }
    } else if (lower(req.get_header_value("Content-Type")).starts_with("application/x-www-form-urlencoded")) {
      parsePairs(req.body, request.params);
    }
    // Having no user is not refused here; that depends on the function's needsLogin, tested
    // further down.
    request.user = records_->userForToken(request.param("kz-token"));
    request.remotePort = req.remote_port;

    std::optional<FunctionSpec> spec;
    {
      std::lock_guard lock(mutex_);
      // Stored before any check, so receivedRequests() also shows calls that are refused.
      // onRequest runs with the mutex held: it should be quick and should not call methods that
      // lock it.
      received_.push_back(request);
      if (options_.onRequest) options_.onRequest(request);
      auto it = functions_.find(request.functionId);
      // The copy lets the handler run unlocked, even if setFunction replaces the entry meanwhile.
      if (it != functions_.end()) spec = it->second;
    }

    nlohmann::json reply;
    // The order of the tests decides the code when several things are wrong: unknown function 900,
    // missing appId 110, unknown application or client 190, bad signature 199, no login 100.
    if (!spec) {
      reply = failure(900, "不支持的请求");
    } else if (spec->checkSignature && request.param("appId").empty()) {
      reply = failure(110, "缺少必要参数");
    } else {
      std::optional<std::string> key;
      bool refused = false;
      if (spec->checkSignature) {
        auto appKey = records_->appKey(request.param("appId"));
        if (!appKey) {
          refused = true;
        } else if (!request.param("clientId").empty()) {
          // Once a client id is held, its key signs; it must belong to the application.
          auto client = records_->client(request.param("clientId"));
          if (!client || client->appId != request.param("appId"))
            refused = true;
          else
            key = client->clientKey;
        } else {
          key = appKey;
        }
      }
      // When the signature is checked and nothing was refused, one of the branches above has set
      // the key, so *key below holds a value.
      if (refused) {
        reply = failure(190, "拒绝访问");
      } else if (spec->checkSignature && !signaturesEqual(expectedSignature(request.params, spec->signedParams, *key),
                                                          request.param("kz-sign"))) {
        reply = failure(199, "签名错误");
      } else if (spec->needsLogin && !request.user) {
        reply = failure(100, "需要登录");
      } else {
        reply = spec->handler(request);
      }
    }

    {
      std::unique_lock lock(mutex_);
      // The count goes up before the wait and down after it, both under the lock, so heldReplies()
      // tells a test when a reply has arrived here.
      if (held_.count(request.functionId) && !stopping_) {
        ++waiting_;
        stopCondition_.wait(lock, [&] { return stopping_ || !held_.count(request.functionId); });
        --waiting_;
      }
      if (stopping_) return;
    }
    // Taken after the handler, so a call can change the records and still look failed to the
    // client.
    auto fault = takeFault(request.functionId);
    std::string contentType = "application/json";
    if (fault) {
      if (fault->delay > 0 && !wait(fault->delay)) return;
      // The order matters: a replaced code can then be turned into text, 190 into "190", and
      // noCode removes whatever is there.
      if (fault->code) reply = failure(*fault->code, fault->msg);
      if (fault->codeAsText && reply.contains("code")) reply["code"] = reply["code"].dump();
      if (fault->noCode) reply.erase("code");
      if (!fault->setCookie.empty()) res.set_header("Set-Cookie", fault->setCookie);
      if (!fault->contentType.empty()) contentType = fault->contentType;
      if (fault->httpStatus) res.status = fault->httpStatus;
    }
    std::string body = reply.dump();
    if (fault) {
      // Later options win over earlier ones, so rawBody replaces all other bodies. The leading
      // whitespace is put before whichever body is left.
      if (fault->htmlBody) {
        body = "<html><head><title>502 Bad Gateway</title></head><body>bad gateway</body></html>";
        if (fault->contentType.empty()) contentType = "text/html";
      }
      if (fault->emptyBody) body.clear();
      if (fault->emptyArray) body = "[]";
      if (fault->rawBody) body = *fault->rawBody;
      if (fault->leadingWhitespace) body = " \n\t " + body;
    }
    res.set_content(body, contentType);
  };
  // Both methods share one handler, so a function can be called by GET or POST, with its
  // parameters in the target, the body or both.
  server_->Post(R"(/(.*))", handleFunction);
  server_->Get(R"(/(.*))", handleFunction);
}

}  // namespace kzcloud
