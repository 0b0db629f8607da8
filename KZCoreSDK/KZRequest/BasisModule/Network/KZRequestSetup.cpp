#include "KZRequestSetup.h"

#include <random>

namespace {
// A random (version 4) UUID, upper case. The generator is seeded once per thread from the
// system's random source: a description needs a name unlike any other, not a secret, and a
// system call per request would cost more than the rest of the description.
std::string newIdentifier() {
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  uint64_t high = generator(), low = generator();
  high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;    // RFC 4122 variant
  // 8-4-4-4-12 upper-case hexadecimal digits, written out by hand: printf showed in the profile.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(36, '-');
  size_t at = 0;
  auto put = [&](uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text[at++] = kDigits[(value >> shift) & 15];
  };
  put(high >> 32, 8);
  ++at;
  put(high >> 16, 4);
  ++at;
  put(high, 4);
  ++at;
  put(low >> 48, 4);
  ++at;
  put(low, 12);
  return text;
}
}  // namespace

KZRequestSetup::KZRequestSetup() : identifier(newIdentifier()) {}

std::shared_ptr<KZRequestSetup> KZRequestSetup::model() {
  struct Made : KZRequestSetup {};
  return std::make_shared<Made>();
}

void KZRequestSetup::callFinish(const nlohmann::json& data, const std::optional<platform::Error>& error) {
  auto block = std::move(finishBlock);
  clearBlocks();
  if (block) block(data, error);
}

void KZRequestSetup::callCancel() {
  auto block = std::move(cancelBlock);
  clearBlocks();
  if (block) block();
}

nlohmann::json KZRequestSetup::parameterObject(ParameterTexts texts) {
  nlohmann::json object = nlohmann::json::object();
  auto& entries = object.get_ref<nlohmann::json::object_t&>();
  for (auto& [key, text] : texts)
    entries.emplace_hint(entries.end(), std::move(key), nullptr)->second = std::move(text);
  return object;
}

void KZRequestSetup::setResponseInfo(const std::optional<nlohmann::json>& info) {
  if (!responseInfo_) responseInfo_ = nlohmann::json::object();
  if (!info || !info->is_object()) return;
  for (auto it = info->begin(); it != info->end(); ++it) (*responseInfo_)[it.key()] = it.value();
}
