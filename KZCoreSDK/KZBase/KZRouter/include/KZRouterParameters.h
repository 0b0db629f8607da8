#pragma once
// The parameters a route handler receives: texts taken from the URL (placeholders and query items,
// keyed by name) and the router's own entries under the KZRouterParameter... keys. Built afresh for
// every lookup, so a handler may keep or change its copy freely.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class ViewController;
}

// Keys of the router's own entries; each value equals its name.
inline constexpr const char* KZRouterParameterURL = "KZRouterParameterURL";
inline constexpr const char* KZRouterParameterCompletion = "KZRouterParameterCompletion";
inline constexpr const char* KZRouterParameterUserInfo = "KZRouterParameterUserInfo";
inline constexpr const char* KZRouterParameterTopVC = "KZRouterParameterTopVC";

// The opener's completion block. The router never calls it: what it is called with is agreed
// between the opener and the handler.
using KZRouterCompletion = std::function<void(const std::any&)>;

class KZRouterParameters {
 public:
  using Map = std::map<std::string, std::any>;

  bool contains(const std::string& key) const { return values_.count(key) != 0; }
  // The value under the key, or nothing.
  const std::any* find(const std::string& key) const;
  // The value under the key when it holds a T, or nothing.
  template <typename T>
  const T* get(const std::string& key) const {
    const std::any* value = find(key);
    return value ? std::any_cast<T>(value) : nullptr;
  }
  // A text value (URL, placeholders, query items), or nothing.
  std::optional<std::string> text(const std::string& key) const;

  void set(const std::string& key, std::any value) { values_[key] = std::move(value); }
  void erase(const std::string& key) { values_.erase(key); }
  size_t size() const { return values_.size(); }
  Map::const_iterator begin() const { return values_.begin(); }
  Map::const_iterator end() const { return values_.end(); }
  Map::iterator begin() { return values_.begin(); }
  Map::iterator end() { return values_.end(); }

  // The router's own entries, each nothing when absent.
  std::optional<std::string> url() const { return text(KZRouterParameterURL); }
  KZRouterCompletion completion() const;
  const std::any* userInfo() const { return find(KZRouterParameterUserInfo); }
  std::shared_ptr<ui::ViewController> topVC() const;

 private:
  Map values_;
};
