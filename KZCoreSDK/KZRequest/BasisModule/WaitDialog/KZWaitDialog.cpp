#include "KZWaitDialog.h"

#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/RunLoop.h"
#include "ui/ProgressHUD.h"
#include "ui/ViewController.h"

KZWaitDialog& KZWaitDialog::sharedKZWaitDialog() {
  static KZWaitDialog* dialog = new KZWaitDialog();  // kept for the process
  return *dialog;
}

void KZWaitDialog::setDelegate(std::shared_ptr<KZWaitDialogDelegate> delegate) {
  std::lock_guard lock(mutex_);
  dele_ = std::move(delegate);
}

std::shared_ptr<KZWaitDialogDelegate> KZWaitDialog::dele() const {
  std::lock_guard lock(mutex_);
  return dele_;
}

bool KZWaitDialog::cover() const {
  std::lock_guard lock(mutex_);
  return cover_;
}

std::shared_ptr<ui::ProgressHUD> KZWaitDialog::hud() const { return hud_; }

std::shared_ptr<ui::ViewController> KZWaitDialog::getDailLoagViewController() {
  auto delegate = dele();
  if (!delegate || !delegate->answers(KZWaitDialogDelegate::Op::AssignDailLoagViewController)) return nullptr;
  return delegate->assignDailLoagViewController(*this);
}

void KZWaitDialog::startCover(bool cover) {
  {
    std::lock_guard lock(mutex_);
    cover_ = cover;
  }
  enqueue(Work::Show);
}

void KZWaitDialog::stop() { enqueue(Work::Hide); }

// Calls from other threads are queued and drained on the main thread; a call on the main thread
// drains at once, after any earlier call still waiting, so the order of the calls holds.
void KZWaitDialog::enqueue(Work work) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(work);
  }
  platform::runOnMainThread([this] { drain(); });
}

void KZWaitDialog::drain() {
  while (true) {
    Work work;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return;
      work = pending_.front();
      pending_.pop_front();
    }
    if (work == Work::Show)
      show();
    else
      hide();
  }
}

void KZWaitDialog::show() {
  // One HUD at a time: a spinner left behind by an earlier start would never be hidden.
  hide();
  std::shared_ptr<ui::View> view;
  if (auto controller = getDailLoagViewController()) view = controller->view();
  auto hud = ui::ProgressHUD::showHUDAddedTo(view, true);
  hud->setMode(ui::ProgressHUD::Mode::Indeterminate);
  hud_ = hud;
}

void KZWaitDialog::hide() {
  if (!hud_) return;
  auto hud = std::move(hud_);
  hud_.reset();
  hud->hideAnimated(true);
}
