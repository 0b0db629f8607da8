#pragma once
// An object on whose behalf cloud requests are made (a screen, a manager). Each target gets a
// request orchestrator of its own; when the target goes away, its orchestrator stops every
// request it runs without answering, so no completion reaches a destroyed target.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Export.h"

KZ_API_BEGIN

class KZRequestTarget {
 public:
  KZRequestTarget() = default;
  // A copy is another target: it shares nothing of the original's registration.
  KZRequestTarget(const KZRequestTarget&) : KZRequestTarget() {}
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): assignment keeps our own registration
  KZRequestTarget& operator=(const KZRequestTarget&) { return *this; }
  virtual ~KZRequestTarget();

  // The text the orchestrator registry knows the target by: its class name and address.
  virtual std::string targetDescription() const;

  // Expires when the target goes away (for work that outlives a call, such as the handshake).
  std::weak_ptr<const void> liveness() const { return life_; }

  // Registry bookkeeping (the orchestrator's): the serial of the registration, 0 for none.
  uint64_t registration() const { return registration_; }
  void setRegistration(uint64_t serial, std::string description) const;

 private:
  std::shared_ptr<const void> life_ = std::make_shared<char>(0);
  mutable uint64_t registration_ = 0;
  mutable std::string registeredDescription_;
};

KZ_API_END
