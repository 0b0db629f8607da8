/*
 * Sets up the table for a list screen and keeps it in place. A subclass calls buildTable from its
 * viewDidLoad before it touches tableView_, and supplies the rows through the data source and
 * delegate methods.
 */
#include "KZDeviceBindListVC.h"

#include "KZDeviceBindBarInset.h"
#include "ui/ProgressHUD.h"
#include "ui/Screen.h"

// The tableView getter hands out shared ownership, so the table may outlive the screen and must
// not keep pointing at it.
KZDeviceBindListVC::~KZDeviceBindListVC() {
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
}

ui::Rect KZDeviceBindListVC::tableFrame() {
  return {0, 0, ui::Screen::main().bounds().size.width, view()->frame().size.height};
}

void KZDeviceBindListVC::buildTable(const ui::Color& background) {
  tableView_ = ui::TableView::make(tableFrame(), ui::TableView::Style::Plain);
  // The screen must already be owned by a shared_ptr here, so buildTable cannot run from a
  // constructor.
  auto self = std::dynamic_pointer_cast<KZDeviceBindListVC>(shared_from_this());
  tableView_->setDelegate(self);
  tableView_->setDataSource(self);
  tableView_->setBackgroundColor(background);
  tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  tableView_->bounces = true;
  tableView_->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
  view()->addSubview(tableView_);
}

void KZDeviceBindListVC::viewDidLayoutSubviews() {
  // A layout pass may come before buildTable.
  if (!tableView_) return;
  tableView_->setFrame(tableFrame());
  KZDeviceBindInsetBelowBar(*this, *tableView_);
}

void KZDeviceBindListVC::showLoading() {
  auto hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud->setMode(ui::ProgressHUD::Mode::Indeterminate);
}

void KZDeviceBindListVC::hideLoading() { ui::ProgressHUD::hideHUDForView(view(), true); }
