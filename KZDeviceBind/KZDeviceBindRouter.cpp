#include "KZDeviceBindRouter.h"

#include <memory>

#include "KZDeviceBindProductListVC.h"
#include "KZRouter.h"
#include "ui/NavigationController.h"

void KZDeviceBindRouter::regist() {
  KZRouter::registerURLPatternToHandler(kKZDeviceBindIndexURL, [](const KZRouterParameters& parameters) {
    auto top = parameters.topVC();
    auto list = std::make_shared<KZDeviceBindProductListVC>();
    if (!top) return;
    if (auto navigation = top->navigationController()) {
      navigation->pushViewController(list, true);
      return;
    }
    // Presented on its own, the list has no stack to go back on: it gets a close button.
    list->setShowsCloseButton(true);
    top->presentViewController(list, true);
  });
}
