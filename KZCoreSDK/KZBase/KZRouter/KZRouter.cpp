#include "KZRouter.h"

#include "KZRouterURL.h"
#include "platform/FormEncoding.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/TabBarController.h"
#include "ui/ViewController.h"

namespace {

constexpr std::string_view kSpecialCharacters = "/?&.";

bool isPlaceholder(std::string_view key) { return !key.empty() && key.front() == ':'; }

// The key a component takes on a level: the first, in key order, that equals the component, is a
// placeholder or is "~". Placeholders thus come before literal keys that begin with a letter or "_",
// and "~" after every ASCII key.
const std::pair<const std::string, std::unique_ptr<KZRouter::Node>>* fittingKey(const KZRouter::Node& level,
                                                                                const std::string& component) {
  const auto& children = level.children;
  const std::pair<const std::string, std::unique_ptr<KZRouter::Node>>* best = nullptr;
  auto consider = [&](std::map<std::string, std::unique_ptr<KZRouter::Node>>::const_iterator it) {
    if (it != children.end() && (best == nullptr || it->first < best->first)) best = &*it;
  };
  consider(children.find(component));
  auto firstPlaceholder = children.lower_bound(":");
  if (firstPlaceholder != children.end() && isPlaceholder(firstPlaceholder->first)) consider(firstPlaceholder);
  consider(children.find("~"));
  return best;
}

// ":id.html" with "12.html" gives ("id", "12"): the suffix starts at the first special character of
// the key and every occurrence of it leaves the value.
void addPlaceholder(KZRouterParameters& parameters, const std::string& key, const std::string& component) {
  size_t suffixAt = key.find_first_of(kSpecialCharacters, 1);
  if (suffixAt == std::string::npos) {
    parameters.set(key.substr(1), component);
    return;
  }
  std::string suffix = key.substr(suffixAt);
  std::string value;
  size_t from = 0;
  for (size_t at = component.find(suffix); at != std::string::npos; at = component.find(suffix, from)) {
    value.append(component, from, at - from);
    from = at + suffix.size();
  }
  value.append(component, from);
  parameters.set(key.substr(1, suffixAt - 1), value);
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
    out.append(text, from, at - from);
    out += with;
    from = at + what.size();
  }
  out.append(text, from);
  text = std::move(out);
}

// The placeholders of a pattern in order of appearance, repeats included. A ":" opens a candidate
// (never the pattern's first character); a special character or the end closes it when at least a
// name stands between. So the ":" of "://", a ":" followed directly by a special character, and a
// ":" that ends the pattern never make a placeholder.
std::vector<std::string> placeholdersOf(const std::string& pattern) {
  std::vector<std::string> placeholders;
  std::optional<size_t> open;
  auto take = [&](size_t end) {
    std::string candidate = pattern.substr(*open, end - *open);
    if (!KZRouter::checkIfContainsSpecialCharacter(candidate)) {
      placeholders.push_back(std::move(candidate));
      open.reset();
    }
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == ':' && i != 0) open = i;
    if (open && kSpecialCharacters.find(c) != std::string_view::npos && i - *open > 1) take(i);
    if (open && i + 1 == pattern.size() && i > *open) take(i + 1);
  }
  return placeholders;
}

// Calls the handler of a match; what an object handler returns, else nothing.
std::any callHandler(const KZRouter::Node::Handler& handler, const KZRouterParameters& parameters) {
  if (const auto* plain = std::get_if<KZRouterHandler>(&handler)) {
    if (*plain) (*plain)(parameters);
    return {};
  }
  if (const auto* object = std::get_if<KZRouterObjectHandler>(&handler)) {
    if (*object) return (*object)(parameters);
  }
  return {};
}

}  // namespace

KZRouter& KZRouter::sharedInstance() {
  static KZRouter* router = new KZRouter();  // kept for the life of the process
  return *router;
}

void KZRouter::setRoutes(Node routes) {
  std::lock_guard lock(mutex_);
  routes_ = std::move(routes);
}

KZRouter::Node* KZRouter::addURLPattern(const std::string& pattern) {
  auto components = pathComponentsFromURL(pattern);
  if (components.empty()) return nullptr;
  Node* level = &routes_;
  for (const auto& component : components) {
    auto& child = level->children[component];
    if (!child) child = std::make_unique<Node>();
    level = child.get();
  }
  return level;
}

void KZRouter::addURLPattern(const std::string& pattern, Node::Handler handler) {
  std::lock_guard lock(mutex_);
  if (Node* level = addURLPattern(pattern)) level->handler = std::move(handler);
}

void KZRouter::removeURLPattern(const std::string& pattern) {
  auto components = pathComponentsFromURL(pattern);
  if (components.empty()) return;
  std::lock_guard lock(mutex_);
  Node* parent = &routes_;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    auto it = parent->children.find(components[i]);
    if (it == parent->children.end()) return;
    parent = it->second.get();
  }
  auto leaf = parent->children.find(components.back());
  if (leaf != parent->children.end() && !leaf->second->empty()) parent->children.erase(leaf);
}

void KZRouter::registerURLPatternToHandler(const std::string& pattern, KZRouterHandler handler) {
  sharedInstance().addURLPattern(pattern, std::move(handler));
}

void KZRouter::registerURLPatternToObjectHandler(const std::string& pattern, KZRouterObjectHandler handler) {
  sharedInstance().addURLPattern(pattern, std::move(handler));
}

void KZRouter::deregisterURLPattern(const std::string& pattern) { sharedInstance().removeURLPattern(pattern); }

std::vector<std::string> KZRouter::pathComponentsFromURL(std::string_view url) {
  return KZRouterURL::pathComponents(url);
}

bool KZRouter::checkIfContainsSpecialCharacter(std::string_view text) {
  return text.find_first_of(kSpecialCharacters) != std::string_view::npos;
}

std::optional<KZRouter::Match> KZRouter::extractParametersFromURL(const std::string& url) const {
  auto components = pathComponentsFromURL(url);
  Match match;
  match.parameters.set(KZRouterParameterURL, url);
  {
    std::lock_guard lock(mutex_);
    const Node* level = &routes_;
    bool matched = false;
    for (const auto& component : components) {
      const auto* key = fittingKey(*level, component);
      if (key == nullptr) {
        // Before anything matched, only a level with a handler lets a component pass; after that,
        // components no key takes are skipped ("kz://home/other/index" reaches "kz://home/index").
        if (!matched && !level->hasHandler()) return std::nullopt;
        continue;
      }
      if (isPlaceholder(key->first)) addPlaceholder(match.parameters, key->first, component);
      level = key->second.get();
      matched = true;
    }
    match.handler = level->handler;
  }
  // A later item wins over an earlier one and over a placeholder; an item without a value removes the name.
  for (auto& item : KZRouterURL::queryItems(url)) {
    if (item.value)
      match.parameters.set(item.name, std::move(*item.value));
    else
      match.parameters.erase(item.name);
  }
  return match;
}

// Opening and object lookup escape the URL first, so that texts no URL may hold (spaces, Chinese)
// still match, then decode the URL's own escapes once: "?p=%41" gives "A", "?p=50%" gives "50%",
// and a generated "a%2Fb" gives back "a/b".
std::optional<KZRouter::Match> KZRouter::matchEscaped(const std::string& url) const {
  auto match = extractParametersFromURL(KZRouterURL::escapeRFC2396(url));
  if (!match) return match;
  for (auto& [key, value] : match->parameters) {
    if (auto* text = std::any_cast<std::string>(&value)) *text = KZRouterURL::unescapeLeniently(*text);
  }
  return match;
}

void KZRouter::openURL(const std::string& url, KZRouterCompletion completion) {
  openURL(url, {}, std::move(completion));
}

void KZRouter::openURL(const std::string& url, std::any userInfo, KZRouterCompletion completion) {
  auto match = sharedInstance().matchEscaped(url);
  auto top = topVC();
  if (!match) return;  // the completion is the handler's to call, so nobody calls it
  auto& parameters = match->parameters;
  if (completion) parameters.set(KZRouterParameterCompletion, std::move(completion));
  if (userInfo.has_value()) parameters.set(KZRouterParameterUserInfo, std::move(userInfo));
  if (top) parameters.set(KZRouterParameterTopVC, std::move(top));
  callHandler(match->handler, parameters);
}

std::any KZRouter::objectForURL(const std::string& url, std::any userInfo) {
  auto match = sharedInstance().matchEscaped(url);
  if (!match || !match->handler.index()) return {};
  if (userInfo.has_value()) match->parameters.set(KZRouterParameterUserInfo, std::move(userInfo));
  return callHandler(match->handler, match->parameters);
}

bool KZRouter::canOpenURL(const std::string& url) { return sharedInstance().extractParametersFromURL(url).has_value(); }

std::string KZRouter::generateURLWithPattern(const std::string& pattern,
                                             const std::vector<nlohmann::json>& parameters) {
  std::string url = pattern;
  if (parameters.empty()) return url;  // nothing to fill in: the placeholders stay
  auto placeholders = placeholdersOf(pattern);
  for (size_t i = 0; i < placeholders.size(); ++i) {
    std::string value = platform::parameterText(parameters[std::min(i, parameters.size() - 1)]);
    if (checkIfContainsSpecialCharacter(value)) value = KZRouterURL::escapeUserPart(value);
    replaceAll(url, placeholders[i], value);
  }
  return url;
}

std::shared_ptr<ui::ViewController> KZRouter::topVC() {
  auto delegate = ui::Application::shared().delegate();
  auto window = delegate ? delegate->window() : nullptr;
  auto top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  while (top) {
    if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(top))
      top = tabs->selectedViewController();
    else if (auto stack = std::dynamic_pointer_cast<ui::NavigationController>(top))
      top = stack->visibleViewController();
    else
      break;
  }
  return top;
}
