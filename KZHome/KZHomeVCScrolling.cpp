// The top bar follows the table: clear over the weather cell at rest, fading in as the table
// scrolls up, an opaque dark strip with white content once the weather cell is gone. Released
// between the two, the table comes to rest at one of them.
#include "KZDeviceController.h"
#include "KZHomeDeviceControllerAccess.h"
#include "KZHomeVC.h"
#include "KZHomeViewSupport.h"
#include "KZRefreshHeader.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace {

constexpr double kNavBarAnimation = 0.25;
constexpr const char* kBarColor = "#1E2539";

double statusBarHeight() { return ui::Application::shared().statusBarHeight(); }
double screenWidth() { return ui::Screen::main().bounds().size.width; }

}  // namespace

void KZHomeVC::setStatusBarLight(bool light) {
  ui::Application::shared().setStatusBarStyle(
      light ? ui::Application::StatusBarStyle::LightContent : ui::Application::StatusBarStyle::Default, true);
}

// May be called repeatedly: the navigation bar is styled on each call, while the strip is created
// only once. The table must exist before the first call, which places the strip above it and reads
// its offset.
void KZHomeVC::setupNavBar() {
  if (auto navigation = navigationController()) {
    ui::View::animate(kNavBarAnimation, [bar = navigation->navigationBar()] {
      bar->setTranslucent(true);
      bar->setShadowImage(nullptr);
      bar->setHasShadowImage(true);  // an empty shadow image: no line under the bar
    });
  }
  if (navFuncView_) return;
  navFuncView_ = KZHomeNavFuncView::make({0, statusBarHeight(), screenWidth(), kTopBarHeight});
  navFuncView_->setDelegate(std::static_pointer_cast<KZHomeNavFuncViewDelegate>(self()));
  // A function is handed over instead of a value, so the strip gets the current link status
  // whenever it asks.
  navFuncView_->setLinkStatusSource([] { return kzhome::deviceController().status(); });
  view()->insertSubviewAbove(navFuncView_, tableView_);
  // No scroll event has reached the new strip yet, so its colours and place are set here from the
  // table's present offset.
  scrollViewDidScroll(*tableView_);
}

void KZHomeVC::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (&scrollView != tableView_.get()) return;
  const double s = statusBarHeight();
  const double w = screenWidth();
  // The offset at which the weather row's lower edge meets the strip's. With a scaled weather row
  // of 200, a strip of 44 and a status bar of 20 it is 136.
  const double threshold = ui::S(kWeatherRowHeight) - kTopBarHeight - s;
  const double y = scrollView.contentOffset().y;
  if (!navFuncView_) {
    // Until setupNavBar has made the strip, only the status bar follows the table.
    setStatusBarLight(y > threshold);
    return;
  }
  const auto style = kzhome::styleTextColor();
  if (y > threshold) {
    navFuncView_->setBackgroundColor(ui::Color::hex(kBarColor));
    navFuncView_->updateStyleWithColor(ui::Color::hex("FFFFFF"));
    navFuncView_->setFrame({0, s, w, kTopBarHeight});
    setStatusBarLight(true);
  } else if (y > 0) {
    navFuncView_->setFrame({0, s, w, kTopBarHeight});
    // Here 0 < y <= threshold, so the divisor is positive and the alpha stays within 0 and 1: with
    // a threshold of 136, y = 68 gives 0.5.
    navFuncView_->setBackgroundColor(ui::Color::hex(kBarColor).withAlpha(y / threshold));
    navFuncView_->updateStyleWithColor(style);
    setStatusBarLight(false);
  } else {
    navFuncView_->setBackgroundColor(ui::Color::clear());
    navFuncView_->updateStyleWithColor(style);
    // A pull down makes y negative and moves the strip along with the content: y = -30 puts it 30
    // below its resting place.
    navFuncView_->setFrame({0, s - y, w, kTopBarHeight});
    setStatusBarLight(false);
  }
}

void KZHomeVC::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool decelerate) {
  // If the table is still gliding, the check waits for scrollViewDidEndDecelerating; checking now
  // would cut the glide short.
  if (&scrollView == tableView_.get() && !decelerate) checkScrollViewContentOffset();
}

void KZHomeVC::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
  if (&scrollView == tableView_.get()) checkScrollViewContentOffset();
}

void KZHomeVC::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
  // The animated moves started by the check can end up here again; by then the offset equals its
  // target, and the check does not start another move.
  if (&scrollView == tableView_.get()) checkScrollViewContentOffset();
}

// Picks the resting place by halves. With a weather row of 200, a strip of 44 and a status bar of
// 20, whole is 264: offset 50 reaches 114, under 132, and goes back to 0; offset 100 reaches 164
// and goes on to 200; offset 201 reaches 265 and is left alone.
void KZHomeVC::checkScrollViewContentOffset() {
  const double s = statusBarHeight();
  const double weather = ui::S(kWeatherRowHeight);
  const double whole = weather + kTopBarHeight + s;
  const double reached = tableView_->contentOffset().y + kTopBarHeight + s;
  if (0.5 * whole > reached) {
    // A running refresh keeps the table where it is, since moving it to 0 would close the space
    // pulled open for the header.
    if (refreshHeader_->isRefreshing()) return;
    if (tableView_->contentOffset().y != 0) tableView_->setContentOffset({tableView_->contentOffset().x, 0}, true);
    setStatusBarLight(false);
  } else if (reached > whole) {
    return;
  } else {
    if (tableView_->contentOffset().y != weather)
      tableView_->setContentOffset({tableView_->contentOffset().x, weather}, true);
    setStatusBarLight(true);
  }
}

void KZHomeVC::checkRefreshStyle() {
  auto color = kzhome::styleTextColor();
  // Without a style colour or a header the labels keep the colours they have.
  if (!color || !refreshHeader_) return;
  refreshHeader_->stateLabel()->setTextColor(*color);
  refreshHeader_->lastUpdatedTimeLabel()->setTextColor(*color);
}
