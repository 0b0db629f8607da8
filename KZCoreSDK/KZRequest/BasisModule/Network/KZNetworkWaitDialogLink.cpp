#include "KZNetworkWaitDialogLink.h"

#include "KZNetworkBase.h"

// The shared wait dialog is not part of this tree yet; until it is, requests run without one.
namespace KZNetworkWaitDialogLink {
void start(const std::optional<std::string>&, const std::shared_ptr<KZNetworkBase>&, bool) {}
void end(const std::shared_ptr<KZNetworkBase>&) {}
void cancelLast() {}
}  // namespace KZNetworkWaitDialogLink
