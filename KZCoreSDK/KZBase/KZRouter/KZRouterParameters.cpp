/*
 * Looks up route parameters by key and reports a missing one as nullptr or nullopt instead of
 * throwing.
 */
#include "KZRouterParameters.h"

#include "ui/ViewController.h"

// The pointer leads into values_, so it must not be used after that entry is erased.
const std::any* KZRouterParameters::find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::optional<std::string> KZRouterParameters::text(const std::string& key) const {
  const auto* value = get<std::string>(key);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// An empty completion comes back when none was passed, so test it before calling.
KZRouterCompletion KZRouterParameters::completion() const {
  const auto* completion = get<KZRouterCompletion>(KZRouterParameterCompletion);
  return completion ? *completion : nullptr;
}

std::shared_ptr<ui::ViewController> KZRouterParameters::topVC() const {
  const auto* top = get<std::shared_ptr<ui::ViewController>>(KZRouterParameterTopVC);
  return top ? *top : nullptr;
}
