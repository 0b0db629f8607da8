#pragma once
// The wait dialog: one spinner HUD over the host application's current screen while a request
// that asked for it runs. The host tells the dialog which screen to cover through its delegate;
// without one the HUD goes on the root view.
#include <deque>
#include <memory>
#include <mutex>

#include "platform/Export.h"

KZ_API_BEGIN

namespace ui {
class ProgressHUD;
class ViewController;
}  // namespace ui

class KZWaitDialog;

class KZWaitDialogDelegate {
 public:
  enum class Op { AssignDailLoagViewController };
  virtual ~KZWaitDialogDelegate() = default;
  // Whether the delegate answers an operation; only answered operations are sent.
  virtual bool answers(Op) const { return true; }
  // The controller whose view the HUD covers; nothing: the root view.
  virtual std::shared_ptr<ui::ViewController> assignDailLoagViewController(KZWaitDialog&) { return nullptr; }
};

class KZWaitDialog {
 public:
  // The one dialog, made on first use. It cannot be made or copied otherwise.
  static KZWaitDialog& sharedKZWaitDialog();
  KZWaitDialog(const KZWaitDialog&) = delete;
  KZWaitDialog& operator=(const KZWaitDialog&) = delete;

  // Held strongly, as the host hands it over.
  void setDelegate(std::shared_ptr<KZWaitDialogDelegate> delegate);
  void setDele(std::shared_ptr<KZWaitDialogDelegate> delegate) { setDelegate(std::move(delegate)); }
  std::shared_ptr<KZWaitDialogDelegate> dele() const;

  // The delegate's controller when it answers, else nothing. Main thread.
  std::shared_ptr<ui::ViewController> getDailLoagViewController();

  // Records the flag and shows the HUD; stop() hides it. Callable on any thread: the HUD work
  // runs on the main thread, in the order of the calls (at once when called there).
  void startCover(bool cover);
  void stop();

  bool cover() const;
  // The HUD on screen, or nothing. Main thread.
  std::shared_ptr<ui::ProgressHUD> hud() const;

 private:
  KZWaitDialog() = default;
  enum class Work { Show, Hide };
  void enqueue(Work work);
  void drain();  // main thread
  void show();
  void hide();

  mutable std::mutex mutex_;
  std::shared_ptr<KZWaitDialogDelegate> dele_;
  bool cover_ = false;
  std::deque<Work> pending_;
  std::shared_ptr<ui::ProgressHUD> hud_;  // main thread only
};

KZ_API_END
