// The orchestrator's download registry: one KZConnectionModel per URL, keyed by the URL's MD5,
// all with one orchestrator as their delegate. Main thread only.
#include <algorithm>

#include "KZNetwork.h"
#include "platform/Digest.h"

namespace {

std::map<std::string, std::shared_ptr<KZConnectionModel>>& gConnections() {
  static auto* connections = new std::map<std::string, std::shared_ptr<KZConnectionModel>>();
  return *connections;
}

// Downloads cancelled while running, held until their completion has told their caller.
std::vector<std::shared_ptr<KZConnectionModel>>& gRetiring() {
  static auto* retiring = new std::vector<std::shared_ptr<KZConnectionModel>>();
  return *retiring;
}

std::shared_ptr<KZNetwork>& gNetworkDownLoadInterface() {
  static auto* interface = new std::shared_ptr<KZNetwork>();
  return *interface;
}

std::string keyOfURL(const std::string& url) { return platform::md5Hex(url); }

void retire(const std::shared_ptr<KZConnectionModel>& connection) {
  gRetiring().push_back(connection);
  connection->cancel();
}

// Forgets a download that has ended. By identity: a late end of a replaced download must not
// unregister the one that replaced it under the same key.
void forget(KZConnectionModel& connection) {
  std::erase_if(gConnections(), [&](const auto& entry) { return entry.second.get() == &connection; });
  std::erase_if(gRetiring(), [&](const auto& model) { return model.get() == &connection; });
}

}  // namespace

void KZNetwork::sendAsynchronousRequest(const platform::HttpRequest& request,
                                        KZConnectionModel::ProgressBlock progressBlock,
                                        KZConnectionModel::CompletionHandlerBlock completionHandlerBlock) {
  auto& interface = gNetworkDownLoadInterface();
  if (!interface) interface = network();
  auto& connections = gConnections();
  auto key = keyOfURL(request.url);
  auto it = connections.find(key);
  std::shared_ptr<KZConnectionModel> connection;
  if (it != connections.end() && it->second->isForResume()) {
    connection = it->second;  // keeps the blocks it was started with
    connection->dataTaskResume();
  } else {
    if (it != connections.end()) {
      retire(it->second);
      connections.erase(it);
    }
    connection = KZConnectionModel::initWithRequest(request, interface);
    connection->setProgressBlock(std::move(progressBlock));
    connection->setCompletionHandlerBlock(std::move(completionHandlerBlock));
    connections[key] = connection;
  }
  connection->start();
}

void KZNetwork::cancelDownloadRequest(const platform::HttpRequest& request, bool cancelByUser) {
  auto& connections = gConnections();
  auto it = connections.find(keyOfURL(request.url));
  if (it == connections.end()) return;
  if (cancelByUser) {
    it->second->cancelByUser();  // stays registered, to be resumed
    return;
  }
  retire(it->second);
  connections.erase(it);
}

std::shared_ptr<KZConnectionModel> KZNetwork::downloadForURL(const std::string& url) {
  auto it = gConnections().find(keyOfURL(url));
  return it == gConnections().end() ? nullptr : it->second;
}

void KZNetwork::clearDownloads() {
  // Their sessions are cancelled as they go; nobody is answered.
  gConnections().clear();
  gRetiring().clear();
  gNetworkDownLoadInterface().reset();
}

void KZNetwork::connectionDidFinishLoading(KZConnectionModel& connection) { forget(connection); }

void KZNetwork::connection(KZConnectionModel& connection, const platform::Error&) {
  // A paused download stays registered, to be resumed by the next request for its URL.
  bool registered = std::any_of(gConnections().begin(), gConnections().end(),
                                [&](const auto& entry) { return entry.second.get() == &connection; });
  if (registered && connection.isForResume()) return;
  forget(connection);
}
