#pragma once
// Deferred objects settled once (a later resolve or reject does nothing), and their promises.
// then/fail/always callbacks run at once, in the order added, on the settling thread; a callback
// added after settling runs at once on the adding thread. Values are JSON; failures are Errors.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Error.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class Promise {
 public:
  enum class State { Pending, Resolved, Rejected };
  using ValueHandler = std::function<void(const nlohmann::json&)>;
  using ErrorHandler = std::function<void(const Error&)>;

  Promise();
  static Promise resolved(nlohmann::json value);
  static Promise rejected(Error error);

  const Promise& then(ValueHandler handler) const;
  const Promise& fail(ErrorHandler handler) const;
  const Promise& always(std::function<void()> handler) const;
  // Chains: the next step gets this promise's value and returns a promise; a failure skips it.
  Promise pipe(const std::function<Promise(const nlohmann::json&)>& next) const;

  State state() const;
  bool isPending() const { return state() == State::Pending; }
  bool isResolved() const { return state() == State::Resolved; }
  bool isRejected() const { return state() == State::Rejected; }
  std::optional<nlohmann::json> value() const;
  std::optional<Error> error() const;

  // Resolves with the array of values once all resolve; rejects with the first failure.
  static Promise when(const std::vector<Promise>& promises);
  // Resolves with the first value; rejects with the last failure once all have failed.
  static Promise any(const std::vector<Promise>& promises);

 private:
  friend class Deferred;
  struct Core;
  explicit Promise(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
};

class Deferred {
 public:
  Deferred();
  bool resolve(nlohmann::json value = nullptr);  // false when already settled
  bool reject(Error error);
  Promise promise() const { return promise_; }
  bool isPending() const { return promise_.isPending(); }

 private:
  Promise promise_;
};

}  // namespace platform

KZ_API_END
