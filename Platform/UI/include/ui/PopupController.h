#pragma once
// A popup: one screen (the root) presented over the current screen, in a card with its own
// navigation bar, over a dimmed background. The bottom-sheet style puts the card at the bottom
// edge of the window, as wide as the window; the form-sheet style centres it. The card's
// content takes the root's contentSizeInPopup (the window's width and half its height when
// none is given). The bar shows the root's navigation item with a close item on the left; a tap
// on the dimmed background closes the popup only when asked to. Like an alert, it calls no
// appearance operation on the presenter.
#include <functional>
#include <memory>

#include "ui/NavigationBar.h"
#include "ui/ViewController.h"

namespace ui {

class PopupController : public ViewController {
 public:
  enum class Style { FormSheet, BottomSheet };

  static std::shared_ptr<PopupController> make(const std::shared_ptr<ViewController>& root);
  PopupController();

  std::shared_ptr<ViewController> rootViewController() const;
  Style style = Style::FormSheet;
  // Whether a tap on the dimmed background closes the popup (no by default).
  bool closesOnBackgroundTap = false;
  const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }
  // The card that holds the bar and the root's view, and the dimmed background.
  std::shared_ptr<View> containerView() const { return container_; }
  std::shared_ptr<View> backgroundView() const { return background_; }
  // The size of the card's content (below the bar).
  Size contentSize() const;

  void presentInViewController(const std::shared_ptr<ViewController>& presenter,
                               const std::function<void()>& completion = nullptr);
  void dismiss(const std::function<void()>& completion = nullptr);
  // What the close item does: dismisses the popup, animated.
  void close();

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  std::vector<std::shared_ptr<ViewController>> visibleChildren() const override;

 private:
  void placeCard();
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<View> background_;
  std::shared_ptr<View> container_;
};

}  // namespace ui
