#pragma once
// What the list screens of the binding flow share: one plain table at (0, 0, W, the view's
// height), set to that frame again after every layout pass, whose delegate and data source is
// the screen, cleared when the screen goes.
#include <memory>

#include "ui/TableView.h"
#include "ui/ViewController.h"

class KZDeviceBindListVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  ~KZDeviceBindListVC() override;
  std::shared_ptr<ui::TableView> tableView() const { return tableView_; }

 protected:
  // Makes the table with the screen as delegate and data source and adds it to the view.
  void buildTable(const ui::Color& background);
  void viewDidLayoutSubviews() override;
  // The table's frame: the screen's width and the view's height.
  ui::Rect tableFrame();

  // A progress spinner on the screen's own view while a list loads.
  void showLoading();
  void hideLoading();

  std::shared_ptr<ui::TableView> tableView_;
};
