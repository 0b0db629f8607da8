/*
 * Ends a target's orchestrator registration when the target is destroyed, and builds the
 * class-and-address text that names it.
 */
#include "KZRequestTarget.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "KZNetwork.h"

KZRequestTarget::~KZRequestTarget() {
  // Uses the text saved at registration: inside this destructor the virtual targetDescription()
  // would no longer reach a subclass's override or name.
  if (registration_ != 0) KZNetwork::targetDidGoAway(registration_, registeredDescription_);
}

std::string KZRequestTarget::targetDescription() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : mangled;
  std::free(readable);
  char address[32];
  std::snprintf(address, sizeof address, ": %p", static_cast<const void*>(this));
  return "<" + name + address + ">";
}

void KZRequestTarget::setRegistration(uint64_t serial, std::string description) const {
  registration_ = serial;
  registeredDescription_ = std::move(description);
}
