#include "KZRequestSetup.h"

#include <uuid/uuid.h>

namespace {
std::string newIdentifier() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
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

void KZRequestSetup::setResponseInfo(const std::optional<nlohmann::json>& info) {
  if (!responseInfo_) responseInfo_ = nlohmann::json::object();
  if (!info || !info->is_object()) return;
  for (auto it = info->begin(); it != info->end(); ++it) (*responseInfo_)[it.key()] = it.value();
}
