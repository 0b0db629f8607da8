/*
 * Fits one scroll view below the navigation bar without moving content the user has scrolled.
 */
#include "KZDeviceBindBarInset.h"

#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"

void KZDeviceBindInsetBelowBar(ui::ViewController& screen, ui::ScrollView& scrollView) {
  double top = 0;
  if (auto navigation = screen.navigationController(); navigation && !navigation->isNavigationBarHidden())
    top = navigation->navigationBar()->frame().maxY();
  auto insets = scrollView.contentInset();
  if (insets.top == top) return;
  // Must be worked out from the old inset: with inset 0 and bar bottom 88, offset 0 becomes -88,
  // while 200 stays.
  const bool atTop = scrollView.contentOffset().y <= -insets.top;
  insets.top = top;
  scrollView.setContentInset(insets);
  if (atTop) scrollView.setContentOffset({scrollView.contentOffset().x, -top});
}
