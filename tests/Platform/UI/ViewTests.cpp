// Views: geometry, the tree, hit testing, conversion and layout.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ScreenFixture.h"
#include "ui/Diagnostics.h"
#include "ui/GestureRecognizer.h"
#include "ui/TouchRouter.h"
#include "ui/View.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

using ui::AffineTransform;
using ui::Point;
using ui::Rect;
using ui::View;

namespace {
// Collects the warnings of the view layer while it lives.
class Warnings {
 public:
  // The observer holds a pointer to this object, so the destructor must take it away before
  // messages is gone; a later warning would otherwise write into a dead vector.
  Warnings() {
    ui::setWarningObserver([this](const std::string& m) { messages.push_back(m); });
  }
  ~Warnings() { ui::setWarningObserver(nullptr); }
  std::vector<std::string> messages;
};

// For points that went through rotations, where rounding rules out an exact comparison.
void expectNear(Point a, Point b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}
}  // namespace

TEST(View, FrameBoundsCentreAndTransformAgree) {
  // The centre is the middle of the frame, 10 + 50 and 20 + 25, while the bounds keep their own
  // origin at zero.
  auto v = View::make({10, 20, 100, 50});
  EXPECT_EQ(v->center(), (Point{60, 45}));
  EXPECT_EQ(v->bounds(), (Rect{0, 0, 100, 50}));

  v->setTransform(AffineTransform::scale(2, 2));  // about the centre
  // The size doubles round the fixed centre (60, 45): x is 60 - 100 and y is 45 - 50. Only the
  // frame shows the transform; the bounds stay 100 by 50.
  EXPECT_EQ(v->frame(), (Rect{-40, -5, 200, 100}));
  EXPECT_EQ(v->bounds().size, (ui::Size{100, 50}));
  v->setFrame({0, 0, 50, 50});  // the bounds take the size back through the scale
  EXPECT_EQ(v->bounds().size, (ui::Size{25, 25}));
  EXPECT_EQ(v->frame(), (Rect{0, 0, 50, 50}));

  // The new transform replaces the scale and is not combined with it, so the width is 25 again and
  // not 50.
  v->setTransform(AffineTransform::rotation(std::numbers::pi / 2));
  Rect turned = v->frame();
  EXPECT_NEAR(turned.width(), 25, 1e-9);
  EXPECT_EQ(v->center(), (Point{25, 25}));

  v->setTransform({});
  v->setCenter({100, 100});
  EXPECT_EQ(v->frame(), (Rect{87.5, 87.5, 25, 25}));
  // The centre (100, 100) less half the new size gives 80. The bounds origin of 5 shifts the
  // content and leaves the frame alone.
  v->setBounds({5, 5, 40, 40});  // a new size keeps the centre
  EXPECT_EQ(v->frame(), (Rect{80, 80, 40, 40}));
}

TEST(View, BadGeometryIsRefusedOrClampedWithAWarning) {
  Warnings warnings;
  auto v = View::make({1, 2, 3, 4});
  // A value that is not finite refuses the whole call, with one warning for each, so the finite
  // parts are not applied either and the frame stays as made.
  v->setFrame({NAN, 0, 10, 10});
  v->setFrame({0, 0, INFINITY, 10});
  v->setCenter({0, NAN});
  v->setTransform(AffineTransform::scale(NAN, 1));
  EXPECT_EQ(v->frame(), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(warnings.messages.size(), 4u);
  // A negative width is clamped to 0 and the rest of the frame is still applied, unlike the
  // refused calls above. It warns as well, hence the fifth message.
  v->setFrame({0, 0, -10, 5});
  EXPECT_EQ(v->frame(), (Rect{0, 0, 0, 5}));
  EXPECT_EQ(warnings.messages.size(), 5u);
  v->setAlpha(NAN);
  EXPECT_EQ(v->alpha(), 0);
}

TEST(View, TreeRefusesCyclesAndKeepsOrder) {
  Warnings warnings;
  auto root = View::make(), a = View::make(), b = View::make(), c = View::make();
  root->addSubview(a);
  root->addSubview(b);
  // Subviews are listed from back to front, so below b means just before it: a, b becomes a, c, b.
  root->insertSubviewBelow(c, b);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, c, b}));
  root->insertSubviewAbove(a, b);  // moves within the same superview
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, b, a}));
  root->sendSubviewToBack(a);
  EXPECT_EQ(root->subviews().front(), a);

  // Both calls would make root its own ancestor, and walks up or down the tree would never end.
  // Each is refused with one warning, and the tree keeps its three children and its parentless
  // root.
  a->addSubview(root);  // root holds a: a cycle
  root->addSubview(root);
  EXPECT_EQ(warnings.messages.size(), 2u);
  EXPECT_EQ(root->superview(), nullptr);
  EXPECT_EQ(root->subviews().size(), 3u);

  c->setTag(7);
  EXPECT_EQ(root->viewWithTag(7), c);
  root->removeAllSubviews();
  EXPECT_TRUE(root->subviews().empty());
  EXPECT_EQ(c->superview(), nullptr);
  // The list was just emptied, so neither index exists. The call warns and does not throw.
  root->exchangeSubviews(0, 5);  // out of range: refused
  EXPECT_EQ(warnings.messages.size(), 3u);
}

TEST(View, ConversionRoundTripsThroughTransformsAndScrollOffsets) {
  auto window = ui::Window::make({0, 0, 375, 667});
  auto scroller = View::make({0, 64, 375, 600});
  // The bounds origin is the scroll offset: content at y 150 shows at the scroller's top edge, so
  // converting outwards subtracts it.
  scroller->setBounds({0, 150, 375, 600});  // scrolled down by 150
  auto cell = View::make({10, 200, 300, 60});
  auto badge = View::make({100, 10, 40, 40});
  badge->setTransform(AffineTransform::rotation(0.3).concat(AffineTransform::scale(1.5, 1.5)));
  window->addSubview(scroller);
  scroller->addSubview(cell);
  cell->addSubview(badge);
  auto other = View::make({30, 30, 100, 100});
  window->addSubview(other);

  // A null target means window coordinates.
  EXPECT_EQ(cell->convertPoint({0, 0}, nullptr), (Point{10, 114}));  // 64 + 200 - 150
  EXPECT_EQ(cell->frameInWindow(), (Rect{10, 114, 300, 60}));
  EXPECT_EQ(window->convertPoint({10, 114}, cell.get()), (Point{0, 0}));

  // The targets cover the window, both ancestors and a view in another branch, which can only be
  // reached by going up to the window and down again.
  const View* targets[] = {nullptr, window.get(), scroller.get(), cell.get(), other.get()};
  Point samples[] = {{0, 0}, {12.5, -3}, {40, 40}};
  for (const View* to : targets) {
    for (Point p : samples) {
      Point there = badge->convertPoint(p, to);
      expectNear(badge->convertPointFrom(there, to), p);
      // The null target has no view to call, so only convertPointFrom can check its way back.
      if (to) expectNear(to->convertPoint(there, badge.get()), p);
    }
  }
  // The badge's centre sits where its frame says, whatever the transform.
  expectNear(badge->convertPoint({20, 20}, cell.get()), badge->center());
  // Up to the window gives y 30; down into the scroller takes off its 64 and adds the scroll
  // offset of 150, which makes 116.
  Rect r = other->convertRect({0, 0, 10, 10}, scroller.get());
  EXPECT_EQ(r, (Rect{30, 116, 10, 10}));
  EXPECT_EQ(other->convertRectFrom(r, scroller.get()), (Rect{0, 0, 10, 10}));
}

TEST(View, HitTestingSkipsHiddenTransparentAndDisabledViews) {
  auto window = ui::Window::make({0, 0, 300, 300});
  auto container = View::make({0, 0, 200, 200});
  auto back = View::make({0, 0, 100, 100});
  auto front = View::make({50, 50, 100, 100});
  auto outside = View::make({180, 180, 100, 100});  // reaches past the container's bounds
  window->addSubview(container);
  container->addSubview(back);
  container->addSubview(front);
  container->addSubview(outside);

  // The window itself is the answer when nothing inside takes the point. A subview is hit only
  // where its ancestors contain the point too, so the view reaching past the container answers at
  // 190 but not at 250.
  struct Case {
    const char* what;
    std::function<void()> change;
    Point at;
    std::shared_ptr<View> expected;
  } cases[] = {
      {"front on top", [] {}, {60, 60}, front},
      {"back alone", [] {}, {10, 10}, back},
      {"front hidden", [&] { front->setHidden(true); }, {60, 60}, back},
      {"front nearly transparent", [&] { front->setAlpha(0.009); }, {60, 60}, back},
      {"front at alpha 0.01 still hit", [&] { front->setAlpha(0.01); }, {60, 60}, front},
      {"front not interactive", [&] { front->setUserInteractionEnabled(false); }, {60, 60}, back},
      {"container disabled hides all inside", [&] { container->setUserInteractionEnabled(false); }, {60, 60}, window},
      {"outside the container's bounds", [] {}, {250, 250}, window},
      {"inside both", [] {}, {190, 190}, outside},
      {"right edge belongs to the neighbour", [] {}, {200, 10}, window},
  };
  for (auto& c : cases) {
    // The changes would pile up from case to case without this reset. The last case changes
    // nothing, so the scrolled checks after the loop also start from visible, enabled views.
    for (auto& v : {front, back, container}) {
      v->setHidden(false);
      v->setAlpha(1);
      v->setUserInteractionEnabled(true);
    }
    c.change();
    EXPECT_EQ(window->hitTest(c.at), c.expected) << c.what;
  }
  // A scrolled view is hit where its content shows.
  container->setBounds({0, 40, 200, 200});
  EXPECT_EQ(window->hitTest({60, 70}), front);  // content y 110
  EXPECT_EQ(window->hitTest({20, 20}), back);   // content y 60
}

class LayoutProbe : public View {
 public:
  using View::View;
  int layouts = 0;
  // Borrowed, not owned. Several probes can share one log, which shows the order of their layouts
  // and must outlive the passes that write to it.
  std::vector<std::string>* log = nullptr;
  void layoutSubviews() override {
    ++layouts;
    if (log) log->push_back("layout " + accessibilityIdentifier());
  }
};

TEST(View, AutoresizingAndTheLayoutPass) {
  auto parent = std::make_shared<LayoutProbe>(Rect{0, 0, 300, 200});
  auto fill = View::make({10, 10, 280, 180});
  fill->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  auto pinnedRight = View::make({250, 10, 40, 40});
  pinnedRight->setAutoresizingMask(ui::FlexibleLeftMargin);
  auto centred = View::make({100, 0, 100, 10});  // 100 | 100 | 100
  centred->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
  parent->addSubview(fill);
  parent->addSubview(pinnedRight);
  parent->addSubview(centred);
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->layouts, 1);
  // The first pass cleared the pending mark, so a second call does no work.
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->layouts, 1);  // nothing pending

  // The parent grows by 100 across and 50 down. The flexible size takes both, 280 + 100 and 180 +
  // 50; a lone flexible left margin takes the whole 100, which keeps the right gap at 10; two
  // flexible margins share it, 50 each.
  parent->setFrame({0, 0, 400, 250});
  EXPECT_EQ(fill->frame(), (Rect{10, 10, 380, 230}));
  EXPECT_EQ(pinnedRight->frame(), (Rect{350, 10, 40, 40}));
  EXPECT_EQ(centred->frame(), (Rect{150, 0, 100, 10}));
  // The frames above were already right before any layout pass: autoresizing happens inside
  // setFrame, and layoutSubviews is still to come.
  EXPECT_TRUE(parent->needsLayout());
  parent->setCenter({10, 10});  // moving is no reason to lay out
  parent->layoutIfNeeded();
  // The one extra pass belongs to the resize, not to the move.
  EXPECT_EQ(parent->layouts, 2);

  // Only the dirty branch is laid out, parents before children.
  std::vector<std::string> log;
  auto child = std::make_shared<LayoutProbe>(Rect{0, 0, 10, 10});
  child->setAccessibilityIdentifier("child");
  child->log = &log;
  parent->log = &log;
  parent->setAccessibilityIdentifier("parent");
  // Adding a child leaves both due for layout: the parent because its subviews changed, the child
  // because it has not been laid out yet.
  parent->addSubview(child);
  parent->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"layout parent", "layout child"}));
  // The pass starts at the parent but calls layoutSubviews only on the marked child, so the log
  // grows by one entry and not two.
  child->setNeedsLayout();
  parent->layoutIfNeeded();
  EXPECT_EQ(log.back(), "layout child");
  EXPECT_EQ(log.size(), 3u);
}

TEST(View, TintIsInheritedUntilAViewSetsItsOwn) {
  auto parent = View::make(), child = View::make();
  parent->addSubview(child);
  EXPECT_EQ(child->tintColor(), ui::Color::defaultTint());
  // The child was added before this and was not told its colour. A view without its own tint takes
  // the one above it, and the default applies when no ancestor has set any.
  parent->setTintColor(ui::Color::hex("1E2539"));
  EXPECT_EQ(child->tintColor(), ui::Color::hex("1E2539"));
  child->setTintColor(ui::Color::white());
  EXPECT_EQ(child->tintColor(), ui::Color::white());
  // Clearing the child's own tint makes it inherit again; it does not fall back to the default.
  child->setTintColor(std::nullopt);
  EXPECT_EQ(child->tintColor(), ui::Color::hex("1E2539"));
}

TEST(View, ContentModesPlaceContent) {
  Rect box{0, 0, 100, 50};
  ui::Size image{40, 40};
  // Fit takes the smaller ratio, 50 / 40 = 1.25, and fill the larger, 100 / 40 = 2.5. Both centre
  // the result, so fill spills over by 25 at the top and bottom. Center keeps the 40 by 40 size,
  // and ScaleToFill stretches each axis on its own.
  EXPECT_EQ(ui::contentRect(ui::ContentMode::ScaleAspectFit, image, box), (Rect{25, 0, 50, 50}));
  EXPECT_EQ(ui::contentRect(ui::ContentMode::ScaleAspectFill, image, box), (Rect{0, -25, 100, 100}));
  EXPECT_EQ(ui::contentRect(ui::ContentMode::Center, image, box), (Rect{30, 5, 40, 40}));
  EXPECT_EQ(ui::contentRect(ui::ContentMode::ScaleToFill, image, box), box);
}

namespace {
// A composite view that builds its parts in its constructor, as cells and controls do.
class Card : public View {
 public:
  // No shared_ptr owns the card while its constructor runs, so shared_from_this cannot yet give
  // one. Adding a subview or a recognizer must therefore manage without it, and the links back
  // must still lead to the card once make_shared returns.
  explicit Card(Rect frame) : View(frame) {
    title = View::make({10, 10, 100, 20});
    addSubview(title);
    addGestureRecognizer(std::make_shared<ui::GestureRecognizer>());
  }
  std::shared_ptr<View> title;
};
}  // namespace

TEST(View, SubviewsAndRecognizersCanBeAddedWhileConstructing) {
  auto window = ui::Window::make({0, 0, 375, 667});
  auto card = std::make_shared<Card>(Rect{0, 100, 375, 60});
  EXPECT_EQ(card->title->superview(), card);
  EXPECT_EQ(card->gestureRecognizers().front()->view(), card);
  window->addSubview(card);
  EXPECT_EQ(card->title->window(), window);
  EXPECT_EQ(card->title->frameInWindow(), (Rect{10, 110, 100, 20}));
  // The card's member and its subview list both keep the title alive. With the member reset and
  // the card destroyed, the title must go too; if it stayed, some link up the tree would be an
  // owning one.
  std::weak_ptr<View> weakTitle = card->title;
  auto recognizer = card->gestureRecognizers().front();
  card->title.reset();
  card->removeFromSuperview();
  card.reset();
  EXPECT_TRUE(weakTitle.expired());
  // The recognizer outlives the card here and must answer null, so its link to the view does not
  // own it and does not dangle.
  EXPECT_EQ(recognizer->view(), nullptr);
}

namespace {
// A view that accepts first responder status, which a plain View refuses, and that can be told not
// to give it up.
class Field : public View {
 public:
  using View::View;
  bool canBecomeFirstResponder() const override { return true; }
  bool resignable = true;
  bool canResignFirstResponder() const override { return resignable; }
};
// Counts the touches that reach the controller and does not pass them on, so the chain ends here.
class Catcher : public ui::ViewController {
 public:
  int touches = 0;
  void touchesBegan(const ui::TouchSet&) override { ++touches; }
};
}  // namespace

TEST(View, FirstResponderAndTheResponderChain) {
  auto window = ui::Window::make({0, 0, 375, 667});
  auto a = std::make_shared<Field>(Rect{0, 0, 100, 40}), b = std::make_shared<Field>(Rect{0, 50, 100, 40});
  auto plain = View::make({0, 100, 100, 40});
  EXPECT_FALSE(a->becomeFirstResponder());  // not in a window yet
  window->addSubview(a);
  window->addSubview(b);
  window->addSubview(plain);
  EXPECT_FALSE(plain->becomeFirstResponder());
  EXPECT_TRUE(a->becomeFirstResponder());
  EXPECT_EQ(window->firstResponder(), a);
  a->resignable = false;
  // The current first responder is asked to resign before another takes over. As a refuses, b
  // fails and nothing changes hands.
  EXPECT_FALSE(b->becomeFirstResponder());  // a keeps it
  a->resignable = true;
  EXPECT_TRUE(b->becomeFirstResponder());
  EXPECT_FALSE(a->isFirstResponder());
  b->removeFromSuperview();  // leaving the window resigns
  EXPECT_EQ(window->firstResponder(), nullptr);
  // endEditing resigns whichever view holds the status, so the window needs no reference to a.
  a->becomeFirstResponder();
  EXPECT_TRUE(window->endEditing());
  EXPECT_EQ(window->firstResponder(), nullptr);

  // Touches a view leaves go to its controller, then up the tree.
  auto controller = std::make_shared<Catcher>();
  window->addSubview(controller->view());
  auto inner = View::make({0, 0, 10, 10});
  controller->view()->addSubview(inner);
  // The chain climbs from a view to its superview, but a controller's own view goes to the
  // controller first, and the controller hands on to that view's superview, here the window.
  EXPECT_EQ(inner->nextResponder(), controller->view().get());
  EXPECT_EQ(controller->view()->nextResponder(), controller.get());
  EXPECT_EQ(controller->nextResponder(), window.get());
  // Called directly, without the router: View's own touchesBegan forwards along nextResponder,
  // through the controller's view, until Catcher counts it.
  inner->touchesBegan({});
  EXPECT_EQ(controller->touches, 1);
}

TEST(View, ExclusiveTouchKeepsOtherTouchesOut) {
  auto window = ui::Window::make({0, 0, 375, 667});
  auto left = View::make({0, 0, 100, 100}), right = View::make({200, 0, 100, 100});
  window->addSubview(left);
  window->addSubview(right);
  left->setExclusiveTouch(true);
  auto& router = window->touchRouter();
  // touchBegan returns an id that later calls use to name the touch, with 0 for one that was
  // refused. The first touch must end before the right view can be touched, or the exclusive left
  // view would still block it.
  uint64_t first = router.touchBegan({50, 50});
  EXPECT_NE(first, 0u);
  EXPECT_EQ(router.touchBegan({250, 50}), 0u);  // refused beside an exclusive touch
  router.touchEnded(first, {50, 50});
  uint64_t second = router.touchBegan({250, 50});
  EXPECT_NE(second, 0u);
  EXPECT_EQ(router.touchBegan({50, 50}), 0u);  // and an exclusive view takes none beside another
  // Ends the accepted touch, so none is still down when the window goes away. The refused ones
  // have no id and need no end.
  router.touchEnded(second, {250, 50});
}
