/*
 * Shows one child screen as a card with its own bar over a dimmed background. loadView builds the
 * background and the card, viewDidLoad puts in the child's view and bar content, and placeCard
 * sizes them from contentSize, again after each layout. Presenting and closing go through
 * ViewController's presentation methods.
 */
#include "ui/PopupController.h"

#include "ui/Screen.h"
#include "ui/TapGestureRecognizer.h"

namespace ui {

std::shared_ptr<PopupController> PopupController::make(const std::shared_ptr<ViewController>& root) {
  auto popup = std::make_shared<PopupController>();
  if (root) popup->addChildViewController(root);
  return popup;
}

PopupController::PopupController() : bar_(NavigationBar::make()) {
  // Any style but FullScreen makes presentViewController fade the view in and leave the
  // presenter's view in the window, so it shows through the dimmed background.
  modalPresentationStyle = PresentationStyle::OverFullScreen;
}

std::shared_ptr<ViewController> PopupController::rootViewController() const {
  const auto& children = childViewControllers();
  return children.empty() ? nullptr : children.front();
}

std::vector<std::shared_ptr<ViewController>> PopupController::visibleChildren() const {
  auto root = rootViewController();
  if (!root) return {};
  return {root};
}

// The child's own size wins; otherwise it is the full screen width and half the height, so 400 by
// 800 gives 400 by 400. The bar is not counted.
Size PopupController::contentSize() const {
  Rect screen = Screen::main().bounds();
  auto root = rootViewController();
  if (root && root->contentSizeInPopup) return *root->contentSizeInPopup;
  return {screen.width(), screen.height() / 2};
}

void PopupController::loadView() {
  auto view = View::make(Screen::main().bounds());
  background_ = View::make(view->bounds());
  background_->setBackgroundColor(Color::black().withAlpha(0.4));
  background_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  view->addSubview(background_);
  container_ = View::make();
  container_->setBackgroundColor(Color::white());
  container_->setClipsToBounds(true);
  view->addSubview(container_);
  container_->addSubview(bar_);
  setView(view);
}

void PopupController::viewDidLoad() {
  std::weak_ptr<PopupController> weak = std::static_pointer_cast<PopupController>(shared_from_this());
  bar_->backAction = nullptr;
  auto tap = TapGestureRecognizer::make([weak](GestureRecognizer&) {
    auto popup = weak.lock();
    if (popup && popup->closesOnBackgroundTap) popup->close();
  });
  background_->addGestureRecognizer(tap);
  if (auto root = rootViewController()) {
    container_->addSubview(root->view());
    bar_->show(root->navigationItem(), root->title, false, "");
    // Holds the popup weakly, since the popup owns the child whose item keeps this handler, and
    // looks the child up again when it fires.
    root->navigationItem().setChangeHandler([weak] {
      auto popup = weak.lock();
      if (!popup) return;
      if (auto r = popup->rootViewController()) popup->bar_->show(r->navigationItem(), r->title, false, "");
    });
  }
  placeCard();
}

void PopupController::viewDidLayoutSubviews() { placeCard(); }

void PopupController::placeCard() {
  if (!isViewLoaded()) return;
  Rect bounds = view()->bounds();
  Size content = contentSize();
  double height = NavigationBar::kHeight + content.height;
  // A bottom sheet spans the full width and ignores the content's width. Otherwise the card is
  // centred: content 300 wide in 400 starts at x 50.
  Rect card = style == Style::BottomSheet
                  ? Rect{0, bounds.height() - height, bounds.width(), height}
                  : Rect{(bounds.width() - content.width) / 2, (bounds.height() - height) / 2, content.width, height};
  container_->setFrame(card);
  bar_->setFrame({0, 0, card.width(), NavigationBar::kHeight});
  if (auto root = rootViewController())
    root->view()->setFrame({0, NavigationBar::kHeight, card.width(), content.height});
}

void PopupController::presentInViewController(const std::shared_ptr<ViewController>& presenter,
                                              const std::function<void()>& completion) {
  if (presenter) presenter->presentViewController(shared_from_this(), true, completion);
}

// With nothing presented on top of it, the base method finds the popup's presenter and dismisses
// the popup itself.
void PopupController::dismiss(const std::function<void()>& completion) { dismissViewController(true, completion); }

void PopupController::close() { dismiss(); }

}  // namespace ui
