/*
 * Ties the shared spinner to one network exchange, kept in currentNet_ under the mutex. Starting
 * records the exchange and then shows the spinner; ending or cancelling takes the exchange out
 * first and then hides it, so a second end finds nothing to do. Calls to the dialog or the
 * exchange are made after the lock is released, since they may come back into this class and the
 * mutex is not recursive.
 */
#include "KZNetWaitDialog.h"

#include "KZNetworkBase.h"
#include "KZWaitDialog.h"

KZNetWaitDialog& KZNetWaitDialog::sharedKZNetWaitDialog() {
  static KZNetWaitDialog* dialog = new KZNetWaitDialog();  // kept for the process
  return *dialog;
}

std::shared_ptr<ui::ViewController> KZNetWaitDialog::getDailLoagViewController() {
  return KZWaitDialog::sharedKZWaitDialog().getDailLoagViewController();
}

std::shared_ptr<KZNetworkBaseRequest> KZNetWaitDialog::currentNet() const {
  std::lock_guard lock(mutex_);
  return currentNet_;
}

void KZNetWaitDialog::startKZNetworkLoading(const std::optional<std::string>&,
                                            const std::shared_ptr<KZNetworkBaseRequest>& network, bool mask) {
  {
    std::lock_guard lock(mutex_);
    // A repeated start keeps the HUD and the first call's mask. A null exchange while none is
    // current also stops here.
    if (network == currentNet_) return;
    currentNet_ = network;
  }
  KZWaitDialog::sharedKZWaitDialog().startCover(mask);
}

void KZNetWaitDialog::endKZNetworkLoading(const std::shared_ptr<KZNetworkBaseRequest>& network) {
  std::shared_ptr<KZNetworkBaseRequest> ended;  // released outside the lock
  {
    std::lock_guard lock(mutex_);
    if (!currentNet_ || network != currentNet_) return;
    ended = std::move(currentNet_);
    currentNet_.reset();
  }
  KZWaitDialog::sharedKZWaitDialog().stop();
}

void KZNetWaitDialog::cancelLastKZNetworkLoading() {
  std::shared_ptr<KZNetworkBaseRequest> last;
  {
    std::lock_guard lock(mutex_);
    if (!currentNet_) return;
    last = std::move(currentNet_);
    currentNet_.reset();
  }
  KZWaitDialog::sharedKZWaitDialog().stop();
}

void KZNetWaitDialog::tapCancel() {
  // Outside the lock: cancelling tells the orchestrator, which ends the loading here.
  if (auto network = currentNet()) network->cancel();
}
