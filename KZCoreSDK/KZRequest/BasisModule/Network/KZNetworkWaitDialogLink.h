#pragma once
// Where the orchestrator shows and hides the wait dialog for an exchange object.
#include <memory>
#include <optional>
#include <string>

class KZNetworkBase;

namespace KZNetworkWaitDialogLink {
void start(const std::optional<std::string>& text, const std::shared_ptr<KZNetworkBase>& net, bool mask);
void end(const std::shared_ptr<KZNetworkBase>& net);
void cancelLast();
}  // namespace KZNetworkWaitDialogLink
