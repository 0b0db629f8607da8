/*
 * Keeps the latest notices and alerts, up to kLimit of each. ProgressHUD adds itself when shown;
 * the list readers get copies made under the mutex, so they can walk them while new entries
 * arrive. The record shares ownership, so an entry lives on after it is hidden until it is pushed
 * out or cleared.
 */
#include "ui/ShownRecord.h"

#include "ui/AlertController.h"
#include "ui/ProgressHUD.h"

namespace ui {

ShownRecord& ShownRecord::shared() {
  static ShownRecord* record = new ShownRecord();  // kept for the process
  return *record;
}

std::vector<std::shared_ptr<ProgressHUD>> ShownRecord::huds() const {
  std::lock_guard lock(mutex_);
  return {huds_.begin(), huds_.end()};
}

std::vector<std::shared_ptr<AlertController>> ShownRecord::alerts() const {
  std::lock_guard lock(mutex_);
  return {alerts_.begin(), alerts_.end()};
}

std::shared_ptr<ProgressHUD> ShownRecord::lastHUD() const {
  std::lock_guard lock(mutex_);
  return huds_.empty() ? nullptr : huds_.back();
}

std::shared_ptr<AlertController> ShownRecord::lastAlert() const {
  std::lock_guard lock(mutex_);
  return alerts_.empty() ? nullptr : alerts_.back();
}

void ShownRecord::clear() {
  std::deque<std::shared_ptr<ProgressHUD>> huds;
  std::deque<std::shared_ptr<AlertController>> alerts;
  {
    std::lock_guard lock(mutex_);
    huds.swap(huds_);
    alerts.swap(alerts_);
  }
  // Released outside the lock: a HUD's destructor may touch its run loop.
}

void ShownRecord::recordHUD(std::shared_ptr<ProgressHUD> hud) {
  std::lock_guard lock(mutex_);
  huds_.push_back(std::move(hud));
  // Trimmed after the push, so the newest entry is in and the oldest drops out.
  if (huds_.size() > kLimit) huds_.pop_front();
}

void ShownRecord::recordAlert(std::shared_ptr<AlertController> alert) {
  std::lock_guard lock(mutex_);
  alerts_.push_back(std::move(alert));
  if (alerts_.size() > kLimit) alerts_.pop_front();
}

}  // namespace ui
