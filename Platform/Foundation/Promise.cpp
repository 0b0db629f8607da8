/*
 * Implements a promise that settles once, with a JSON value or an Error, and the Deferred that
 * settles it. Both work on a shared Core: callbacks added while it is pending wait there and run
 * in order on the settling thread, later ones run at once on the adding thread. pipe, when and any
 * hang then and fail handlers on their inputs, and these settle a captured Deferred.
 */
#include "platform/Promise.h"

#include <atomic>

namespace platform {

// The mutex guards the change out of Pending. After it value and error stay as they are, which is
// why run may read them without the lock.
struct Promise::Core {
  std::mutex mutex;
  State state = State::Pending;
  nlohmann::json value;
  Error error;
  struct Callback {
    ValueHandler onValue;
    ErrorHandler onError;
    std::function<void()> onAlways;
  };
  std::vector<Callback> callbacks;

  void add(Callback cb) {
    State s;
    {
      std::lock_guard lock(mutex);
      s = state;
      // Test and push share one lock; otherwise settle could empty the list in between and this
      // callback would never run.
      if (s == State::Pending) {
        callbacks.push_back(std::move(cb));
        return;
      }
    }
    run(cb, s);
  }
  void run(const Callback& cb, State s) {
    if (s == State::Resolved && cb.onValue) cb.onValue(value);
    if (s == State::Rejected && cb.onError) cb.onError(error);
    if (cb.onAlways) cb.onAlways();
  }
  bool settle(State s, nlohmann::json v, Error e) {
    std::vector<Callback> toRun;
    {
      std::lock_guard lock(mutex);
      // The first settlement wins and later ones change nothing. when and any lean on this, as
      // several inputs may try to settle one result.
      if (state != State::Pending) return false;
      state = s;
      value = std::move(v);
      error = std::move(e);
      toRun.swap(callbacks);
    }
    // Run without the lock, so a handler may add callbacks to this same promise without a
    // deadlock.
    for (auto& cb : toRun) run(cb, s);
    return true;
  }
};

Promise::Promise() : core_(std::make_shared<Core>()) {}

Promise Promise::resolved(nlohmann::json value) {
  Deferred d;
  d.resolve(std::move(value));
  return d.promise();
}

Promise Promise::rejected(Error error) {
  Deferred d;
  d.reject(std::move(error));
  return d.promise();
}

const Promise& Promise::then(ValueHandler handler) const {
  core_->add({std::move(handler), nullptr, nullptr});
  return *this;
}

const Promise& Promise::fail(ErrorHandler handler) const {
  core_->add({nullptr, std::move(handler), nullptr});
  return *this;
}

const Promise& Promise::always(std::function<void()> handler) const {
  core_->add({nullptr, nullptr, std::move(handler)});
  return *this;
}

// A rejection skips next and goes straight to the result. An empty next passes the value on
// unchanged.
Promise Promise::pipe(const std::function<Promise(const nlohmann::json&)>& next) const {
  Deferred out;
  core_->add({[out, next](const nlohmann::json& v) mutable {
                Promise step = next ? next(v) : Promise::resolved(v);
                step.then([out](const nlohmann::json& r) mutable { out.resolve(r); });
                step.fail([out](const Error& e) mutable { out.reject(e); });
              },
              [out](const Error& e) mutable { out.reject(e); }, nullptr});
  return out.promise();
}

Promise::State Promise::state() const {
  std::lock_guard lock(core_->mutex);
  return core_->state;
}

std::optional<nlohmann::json> Promise::value() const {
  std::lock_guard lock(core_->mutex);
  if (core_->state != State::Resolved) return std::nullopt;
  return core_->value;
}

std::optional<Error> Promise::error() const {
  std::lock_guard lock(core_->mutex);
  if (core_->state != State::Rejected) return std::nullopt;
  return core_->error;
}

Promise Promise::when(const std::vector<Promise>& promises) {
  Deferred out;
  if (promises.empty()) {
    out.resolve(nlohmann::json::array());
    return out.promise();
  }
  // values keeps the order of the inputs, not of settling. If three promises resolve in the order
  // 2, 0, 1, left goes 3, 2, 1, 0 and the last one copies out the full array.
  struct Gather {
    std::mutex mutex;
    std::vector<nlohmann::json> values;
    size_t left;
  };
  auto gather = std::make_shared<Gather>();
  gather->values.resize(promises.size());
  gather->left = promises.size();
  for (size_t i = 0; i < promises.size(); ++i) {
    promises[i].then([out, gather, i](const nlohmann::json& v) mutable {
      bool done;
      nlohmann::json all;
      {
        std::lock_guard lock(gather->mutex);
        gather->values[i] = v;
        done = --gather->left == 0;
        if (done) all = nlohmann::json(gather->values);
      }
      // Outside the lock, because resolve runs handlers.
      if (done) out.resolve(all);
    });
    // A rejected input never lowers left, so no array can follow the error.
    promises[i].fail([out](const Error& e) mutable { out.reject(e); });
  }
  return out.promise();
}

Promise Promise::any(const std::vector<Promise>& promises) {
  Deferred out;
  if (promises.empty()) {
    out.reject(Error("platform.promise", -1, {{kLocalizedDescriptionKey, "no promise to wait for"}}));
    return out.promise();
  }
  auto left = std::make_shared<std::atomic<size_t>>(promises.size());
  for (auto& p : promises) {
    p.then([out](const nlohmann::json& v) mutable { out.resolve(v); });
    p.fail([out, left](const Error& e) mutable {
      // fetch_sub gives the count before the step: three rejections see 3, 2 and 1, and only the
      // last passes its error on.
      if (left->fetch_sub(1) == 1) out.reject(e);
    });
  }
  return out.promise();
}

Deferred::Deferred() = default;

bool Deferred::resolve(nlohmann::json value) {
  return promise_.core_->settle(Promise::State::Resolved, std::move(value), Error());
}

bool Deferred::reject(Error error) {
  return promise_.core_->settle(Promise::State::Rejected, nullptr, std::move(error));
}

}  // namespace platform
