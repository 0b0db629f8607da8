/*
 * Fetches the categories and lists them, with a layout of its own for when the screen is presented
 * without a navigation bar. viewDidLoad builds the table and starts the request; the reply
 * replaces listModelArray_ and reloads the table, whose callbacks read that array.
 * showsCloseButton_ has to be set before the view loads, because the button is added only then.
 */
#include "KZDeviceBindProductListVC.h"

#include "KZDeviceBindChooseTypeCell.h"
#include "KZDeviceBindProductSubListVC.h"
#include "KZRequest.h"
#include "platform/JsonMapping.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

void KZDeviceBindProductListVC::viewDidLoad() {
  buildTable(ui::Color::hex("FFFFFF"));
  tableView_->registerCell<KZDeviceBindChooseTypeCell>(kCell_addDeviceIdentifier);
  listModelArray_.clear();
  title = "设备添加";
  if (showsCloseButton_) addCloseButton();
  loadDeviceTypeList();
}

void KZDeviceBindProductListVC::viewDidLayoutSubviews() {
  // The base goes first because it sets the frame and the insets; the top inset is then replaced
  // here.
  KZDeviceBindListVC::viewDidLayoutSubviews();
  if (!showsCloseButton_ || !tableView_) return;
  // Without a bar the rows start below the close button.
  auto insets = tableView_->contentInset();
  // The button starts below the status bar and is 44 high, so a status bar of 20 gives a top inset
  // of 64.
  const double top = ui::Application::shared().statusBarHeight() + 44;
  // With the inset already right, the method stops here, so a layout pass does not throw away the
  // user's scroll position.
  if (insets.top == top) return;
  insets.top = top;
  tableView_->setContentInset(insets);
  // A new inset alone does not move the content; with an inset of 64, the offset of -64 puts the
  // first row just below the button.
  tableView_->setContentOffset({0, -top});
}

void KZDeviceBindProductListVC::addCloseButton() {
  const double top = ui::Application::shared().statusBarHeight();
  // The right edge stays 8 from the view's edge: at a width of 375 the button spans 311 to 367,
  // and the flexible left margin keeps that gap when the width changes.
  auto close = ui::Button::make(ui::Rect{view()->frame().size.width - 64, top, 56, 44});
  close->setTitle("关闭");
  close->setTitleColor(ui::Color::hex("#00c27f"));
  close->setAutoresizingMask(ui::FlexibleLeftMargin);
  // The screen owns its view, the view the button and the button this action, so a strong pointer
  // would make a cycle.
  std::weak_ptr<KZDeviceBindProductListVC> weak =
      std::static_pointer_cast<KZDeviceBindProductListVC>(shared_from_this());
  close->addAction(
      [weak](ui::Control&, ui::ControlEvent) {
        if (auto self = weak.lock()) self->dismissViewController(true);
      },
      ui::TouchUpInside);
  view()->addSubview(close);
}

void KZDeviceBindProductListVC::loadDeviceTypeList() {
  showLoading();
  // The call holds the screen until it answers.
  auto self = std::static_pointer_cast<KZDeviceBindProductListVC>(shared_from_this());
  KZRequest::request(
      "product/category", nlohmann::json::object(), {},
      [self](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        // Hidden before the error check, so a failed request does not leave the spinner turning.
        self->hideLoading();
        if (error) return;
        const auto data = result.value("data", nlohmann::json());
        auto list = data.is_object() ? platform::mapping::list<KZDeviceBindProductModel>(data, "list") : std::nullopt;
        // Data that is missing or not an object becomes an empty list, while an error returns
        // earlier and keeps the old rows.
        self->listModelArray_ = list.value_or(std::vector<std::shared_ptr<KZDeviceBindProductModel>>{});
        self->tableView_->reloadData();
      },
      [self] { self->hideLoading(); });
}

int64_t KZDeviceBindProductListVC::numberOfRowsInSection(ui::TableView&, int64_t) {
  return static_cast<int64_t>(listModelArray_.size());
}

std::shared_ptr<ui::TableViewCell> KZDeviceBindProductListVC::cellForRowAt(ui::TableView& table,
                                                                           ui::IndexPath indexPath) {
  auto cell = std::dynamic_pointer_cast<KZDeviceBindChooseTypeCell>(
      table.dequeueReusableCell(kCell_addDeviceIdentifier, indexPath));
  if (cell) cell->setProductModel(listModelArray_.at(static_cast<size_t>(indexPath.item)));
  return cell;
}

std::optional<double> KZDeviceBindProductListVC::heightForRowAt(ui::TableView&, ui::IndexPath) { return ui::S(60); }

void KZDeviceBindProductListVC::didSelectRowAt(ui::TableView&, ui::IndexPath indexPath) {
  if (static_cast<size_t>(indexPath.item) >= listModelArray_.size()) return;
  // Without a navigation stack there is nothing to push onto, so the tap is dropped.
  auto navigation = navigationController();
  if (!navigation) return;
  navigation->pushViewController(
      std::make_shared<KZDeviceBindProductSubListVC>(listModelArray_[static_cast<size_t>(indexPath.item)]), true);
}
