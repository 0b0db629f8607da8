#pragma once
// What the headless view layer has put on screen: every HUD shown and every alert presented,
// oldest first, so that tests (and a host without a display) can read them. The record keeps
// the most recent 256 of each.
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace ui {

class ProgressHUD;
class AlertController;

class ShownRecord {
 public:
  static ShownRecord& shared();

  std::vector<std::shared_ptr<ProgressHUD>> huds() const;
  std::vector<std::shared_ptr<AlertController>> alerts() const;
  std::shared_ptr<ProgressHUD> lastHUD() const;
  std::shared_ptr<AlertController> lastAlert() const;
  void clear();

  void recordHUD(std::shared_ptr<ProgressHUD> hud);
  void recordAlert(std::shared_ptr<AlertController> alert);

 private:
  ShownRecord() = default;
  static constexpr size_t kLimit = 256;
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<ProgressHUD>> huds_;
  std::deque<std::shared_ptr<AlertController>> alerts_;
};

}  // namespace ui
