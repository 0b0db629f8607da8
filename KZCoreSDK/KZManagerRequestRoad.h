#pragma once
// The request road's class operations that KZManager forwards to. Until the request layer
// installs its own, a minimal road keeps the configuration record and announces readiness.
#include <functional>
#include <optional>
#include <string>

struct KZManagerRequestRoad {
  using Callback = std::function<void(bool)>;
  std::function<void(const std::optional<std::string>&, const std::optional<std::string>&, Callback)> getReady;
  std::function<void(Callback)> forceReinitial;
  std::function<void(const std::optional<std::string>&)> loginWithToken;
  std::function<void()> logout;
  std::function<void(const std::optional<std::string>&)> setHOST;
  std::function<std::string()> nowHost;

  static KZManagerRequestRoad& shared();
};
