#pragma once
// The URL router through which the libraries and the host application open each other's screens.
//
// A screen's owner registers a pattern ("kz://home/index", "kz://rndevicedetailindex/:deviceid") with
// a handler; anybody who knows a URL opens it, asks for the object it stands for, or asks whether it
// can be opened. Pattern components are literal texts, placeholders (":name", optionally with a
// suffix that starts at ".", "&", "?" or "/": ":id.html") and "~", which a pattern with nothing after
// "://" produces and which matches any component at its level. Query items become parameters.
//
// One route table serves the process. Handlers run synchronously on the caller's thread (the main
// thread in the kit) and may register or remove routes themselves.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZRouterParameters.h"

namespace ui {
class ViewController;
}

using KZRouterHandler = std::function<void(const KZRouterParameters&)>;
// Returns the object the URL stands for (screens return a std::shared_ptr<ui::ViewController>), or nothing.
using KZRouterObjectHandler = std::function<std::any(const KZRouterParameters&)>;

class KZRouter {
 public:
  // One level of the route table. Children are kept in code-point order, the order matching tries
  // them in; the handler of a pattern ending here is kept apart from the children, with its kind, so
  // no path component can be taken for it.
  struct Node {
    using Handler = std::variant<std::monostate, KZRouterHandler, KZRouterObjectHandler>;
    std::map<std::string, std::unique_ptr<Node>> children;
    Handler handler;
    bool hasHandler() const { return handler.index() != 0; }
    bool empty() const { return children.empty() && !hasHandler(); }
  };

  // A successful match: the parameters and the handler of the level the walk ended on (maybe none).
  struct Match {
    KZRouterParameters parameters;
    Node::Handler handler;
  };

  static KZRouter& sharedInstance();

  // Registering a pattern again replaces its handler, of either kind. A pattern without components
  // registers nothing: it would otherwise catch every URL.
  static void registerURLPatternToHandler(const std::string& pattern, KZRouterHandler handler);
  static void registerURLPatternToObjectHandler(const std::string& pattern, KZRouterObjectHandler handler);
  // Removes the pattern's entry and everything registered below it.
  static void deregisterURLPattern(const std::string& pattern);

  // Calls the matching handler with the parameters, the completion and user info when given, and the
  // top view controller when there is one. Nothing happens for a URL that matches no route.
  static void openURL(const std::string& url, KZRouterCompletion completion = nullptr);
  static void openURL(const std::string& url, std::any userInfo, KZRouterCompletion completion);
  // What the matching handler returns; nothing without a match, or for a plain handler (it is still called).
  static std::any objectForURL(const std::string& url, std::any userInfo = {});
  // Whether the URL matches, handler or not: any URL of a registered scheme does.
  static bool canOpenURL(const std::string& url);

  // Fills the pattern's placeholders with the values in order; fewer values than placeholders reuse
  // the last one, and no values leave the pattern as it is. Values holding one of "/?&." are
  // percent-escaped so they stay one component.
  static std::string generateURLWithPattern(const std::string& pattern, const std::vector<nlohmann::json>& parameters);

  // The screen on top: from the application's window root, through presented controllers, then
  // through selected tabs and navigation stacks.
  static std::shared_ptr<ui::ViewController> topVC();

  // Whether the text holds one of "/", "?", "&", ".".
  static bool checkIfContainsSpecialCharacter(std::string_view text);

  // The component split of patterns and URLs: the scheme, then the percent-decoded path components.
  static std::vector<std::string> pathComponentsFromURL(std::string_view url);

  // The match of a URL text as given (no escaping), or nothing when it matches no route.
  std::optional<Match> extractParametersFromURL(const std::string& url) const;

  // The route table, for inspection; replacing it drops every route (tests start from an empty one).
  const Node& routes() const { return routes_; }
  void setRoutes(Node routes);

 private:
  KZRouter() = default;
  Node* addURLPattern(const std::string& pattern);
  void addURLPattern(const std::string& pattern, Node::Handler handler);
  void removeURLPattern(const std::string& pattern);
  std::optional<Match> matchEscaped(const std::string& url) const;

  mutable std::mutex mutex_;  // guards routes_; never held while a handler runs
  Node routes_;
};
