#pragma once
// The orchestrator's side of the wait dialog: it remembers which exchange the dialog is shown
// for, so that only that exchange hides it and a tap on the dialog cancels that exchange.
// Called on the main thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class KZNetworkBaseRequest;

namespace ui {
class ViewController;
}

class KZNetWaitDialog {
 public:
  // The one instance, made on first use. It cannot be made or copied otherwise.
  static KZNetWaitDialog& sharedKZNetWaitDialog();
  KZNetWaitDialog(const KZNetWaitDialog&) = delete;
  KZNetWaitDialog& operator=(const KZNetWaitDialog&) = delete;

  std::shared_ptr<ui::ViewController> getDailLoagViewController();

  // Shows the dialog for the exchange unless it is already shown for it. The text is not shown.
  void startKZNetworkLoading(const std::optional<std::string>& text,
                             const std::shared_ptr<KZNetworkBaseRequest>& network, bool mask);
  // Hides the dialog when it is shown for this exchange; any other exchange is ignored.
  void endKZNetworkLoading(const std::shared_ptr<KZNetworkBaseRequest>& network);
  // Hides the dialog, whichever exchange it is shown for.
  void cancelLastKZNetworkLoading();
  // Cancels the exchange the dialog is shown for.
  void tapCancel();

  std::shared_ptr<KZNetworkBaseRequest> currentNet() const;

 private:
  KZNetWaitDialog() = default;
  mutable std::mutex mutex_;
  std::shared_ptr<KZNetworkBaseRequest> currentNet_;
};
