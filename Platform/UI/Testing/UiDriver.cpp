/*
 * Plays a user against one window: views are looked up in its tree, their visible part becomes a
 * touch point, and that point goes through the window's touch router. Input calls run the loop's
 * pending work once the event is delivered, so a query made next sees the result. Time moves
 * through advance(), which pan() and settle() also use in steps of one frame. The lookups build on
 * allViews(), and its back-to-front order decides which match counts as topmost. The window is
 * held weakly, so the calls that need it give false, null or empty results once it is gone.
 */
#include "ui/testing/UiDriver.h"

#include <cmath>
#include <cstdlib>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/PopupController.h"
#include "ui/ShownRecord.h"
#include "ui/TabBarController.h"
#include "ui/TouchRouter.h"

namespace ui::testing {

namespace {
constexpr double kFrame = 1.0 / 60;

// Null when the current clock is not a manual one; advance() then falls back to running the loop
// itself.
std::shared_ptr<platform::ManualClock> manualClock() {
  return std::dynamic_pointer_cast<platform::ManualClock>(platform::Clock::currentShared());
}

// The code points of a UTF-8 text, each as its own text.
std::vector<std::string> characters(const std::string& text) {
  // The lead byte alone gives the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 0xE, so
  // three. A stray byte goes out alone, and a sequence cut off at the end is shortened by substr.
  // Combining marks come out as texts of their own.
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}
}  // namespace

std::string demangledName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates the result with malloc, hence the free below, which also accepts null.
  // When demangling fails the raw type name is returned.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

// The key window is looked up once, here; a later change of key window does not move the driver.
UiDriver::UiDriver(std::shared_ptr<Window> window) : window_(window ? std::move(window) : Window::keyWindow()) {}

std::shared_ptr<Window> UiDriver::window() const { return window_.lock(); }

// Time -------------------------------------------------------------------------------------------

void UiDriver::runPending() {
  // Work may post more work, so passes repeat until one reports nothing done. The cap of 10000
  // keeps work that reposts itself without end from hanging the caller.
  auto& loop = platform::RunLoop::current();
  for (int i = 0; i < 10000 && loop.runOnce(0); ++i) {
  }
}

void UiDriver::advance(double seconds) {
  auto clock = manualClock();
  auto& loop = platform::RunLoop::current();
  if (!clock) {
    loop.runFor(seconds);
    return;
  }
  const std::string mode = loop.currentMode();
  double target = clock->monotonic() + std::max(0.0, seconds);
  // Step from timer to timer, running what each one posts before the next fires.
  for (;;) {
    runPending();
    double now = clock->monotonic();
    double next = loop.nextTimerDate(mode);
    if (next > target) break;
    // An overdue timer has next before now; the max keeps the clock from being moved backwards.
    clock->advance(std::max(0.0, next - now));
  }
  clock->advance(std::max(0.0, target - clock->monotonic()));
  runPending();
}

// Counts time in frames, so the default of 5 seconds allows about 300 of them. Stillness is tested
// before each step, so a screen already at rest costs no time, and once more after the loop to
// credit the last frame. With maxSeconds 0 only the pending work runs.
bool UiDriver::settle(double maxSeconds) {
  runPending();
  for (double waited = 0; waited < maxSeconds; waited += kFrame) {
    if (runningAnimationCount() == 0 && runningTransitionCount() == 0) return true;
    advance(kFrame);
  }
  return runningAnimationCount() == 0 && runningTransitionCount() == 0;
}

// Touches ----------------------------------------------------------------------------------------

bool UiDriver::touchAndLift(Point at, double hold) {
  auto w = window();
  if (!w) return false;
  // Posted work and layout must be done before the touch begins, or the router would hit-test
  // stale frames.
  runPending();
  auto& router = w->touchRouter();
  uint64_t id = router.touchBegan(at);
  // Id 0 means the router took no touch, so there is nothing to lift.
  if (id == 0) return false;
  // Time passes while the finger is down, which lets timers such as a long press fire before the
  // lift.
  if (hold > 0) advance(hold);
  router.touchEnded(id, at);
  runPending();
  return true;
}

bool UiDriver::tap(Point at) { return touchAndLift(at, 0); }

std::optional<Point> UiDriver::tapPoint(const std::shared_ptr<View>& view) const {
  auto w = window();
  if (!w || !view || !isVisible(view)) return std::nullopt;
  // The centre of the visible part, not of the whole frame: a row half scrolled away is touched in
  // the half that shows.
  Rect visible = visibleRect(view);
  if (visible.isEmpty()) return std::nullopt;
  Point p = visible.center();
  // The finger lands on whatever is on top there: the view itself, a view inside it, or one of
  // its superviews when the view takes no touches of its own (a label on a button).
  auto hit = w->hitTest(p);
  if (!hit) return std::nullopt;
  if (hit == view || hit->isDescendantOf(*view) || view->isDescendantOf(*hit)) return p;
  return std::nullopt;
}

bool UiDriver::tap(const std::shared_ptr<View>& view) {
  auto p = tapPoint(view);
  return p && tap(*p);
}

// Without a match findByText gives null, which tapPoint turns into false.
bool UiDriver::tap(const std::string& text) { return tap(findByText(text)); }

bool UiDriver::longPress(Point at, double seconds) { return touchAndLift(at, seconds); }

bool UiDriver::longPress(const std::shared_ptr<View>& view, double seconds) {
  auto p = tapPoint(view);
  return p && longPress(*p, seconds);
}

bool UiDriver::pan(Point from, Point to, int steps, double rest) {
  auto w = window();
  if (!w) return false;
  runPending();
  auto& router = w->touchRouter();
  uint64_t id = router.touchBegan(from);
  if (id == 0) return false;
  // At least one step, since the fraction below divides by it.
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    advance(kFrame);
    // From x 0 to 100 in 10 steps the finger is at 10, 20 and so on up to 100, one frame apart.
    // The last step has f = 1 and lands on the target.
    double f = static_cast<double>(i) / steps;
    router.touchMoved(id, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  // Time without movement before the lift, so the drag ends at rest instead of as a throw.
  if (rest > 0) advance(rest);
  router.touchEnded(id, to);
  runPending();
  return true;
}

bool UiDriver::swipe(const std::shared_ptr<View>& view, Direction direction, double distance) {
  auto p = tapPoint(view);
  if (!p) return false;
  Point to = *p;
  switch (direction) {
    case Direction::Up: to.y -= distance; break;
    case Direction::Down: to.y += distance; break;
    case Direction::Left: to.x -= distance; break;
    case Direction::Right: to.x += distance; break;
  }
  // Ten frames and no rest: the default 200 points take 1/6 s, about 1200 points per second at the
  // lift. The end point is not limited to the window.
  return pan(*p, to, 10, 0);
}

bool UiDriver::swipeBack() {
  auto w = window();
  if (!w) return false;
  Rect b = w->bounds();
  // On a window 400 wide the finger goes from x 2 to 300 in 12 frames. The result tells only that
  // the touch was taken, not that a screen was popped.
  bool done = pan({2, b.midY()}, {b.width() * 0.75, b.midY()}, 12, 0.1);
  settle();
  return done;
}

// Keys -------------------------------------------------------------------------------------------

std::shared_ptr<View> UiDriver::keyTaker() const {
  auto w = window();
  auto responder = w ? w->firstResponder() : nullptr;
  return responder && responder->acceptsTextInput() ? responder : nullptr;
}

bool UiDriver::type(const std::string& text) {
  auto responder = keyTaker();
  if (!responder) return false;
  // The responder is fetched once, so the whole text goes to it even if the focus moves while
  // typing. Pending work runs between characters, letting handlers react to each.
  for (const auto& c : characters(text)) {
    responder->insertText(c);
    runPending();
  }
  return true;
}

bool UiDriver::deleteBackward(int count) {
  auto responder = keyTaker();
  if (!responder) return false;
  // Pending work waits until the last deletion. A count of zero or less deletes nothing and still
  // returns true.
  for (int i = 0; i < count; ++i) responder->deleteBackward();
  runPending();
  return true;
}

bool UiDriver::pressReturn() {
  auto responder = keyTaker();
  if (!responder) return false;
  responder->insertText("\n");
  runPending();
  return true;
}

// Screens over the screen ------------------------------------------------------------------------

std::shared_ptr<ViewController> UiDriver::rootController() const {
  auto w = window();
  return w ? w->rootViewController() : nullptr;
}

std::shared_ptr<ViewController> UiDriver::presentedController() const {
  // Walks the chain of presentations to its end; top stays null when the root presents nothing, so
  // the root itself is not returned.
  auto c = rootController();
  std::shared_ptr<ViewController> top;
  while (c && c->presentedViewController()) top = c = c->presentedViewController();
  return top;
}

std::shared_ptr<AlertController> UiDriver::presentedAlert() const {
  // Only an alert at the very top counts; one that has presented something else is not found.
  return std::dynamic_pointer_cast<AlertController>(presentedController());
}

bool UiDriver::tapAlertAction(const std::string& title) {
  auto alert = presentedAlert();
  // The text search covers the whole window, so a match outside the alert's view is ignored and
  // the action is pressed directly. A button found inside the alert but covered gives false, with
  // no second attempt.
  if (!alert) return false;
  // The alert's button for the action when the alert shows one; otherwise the action itself.
  if (auto button = findByText(title); button && button->isDescendantOf(*alert->view())) return tap(button);
  bool pressed = alert->pressAction(title);
  runPending();
  return pressed;
}

std::shared_ptr<PopupController> UiDriver::presentedPopup() const {
  // Starts at the root and takes the first popup, so one lying under an alert is still found.
  for (auto c = rootController(); c; c = c->presentedViewController())
    if (auto popup = std::dynamic_pointer_cast<PopupController>(c)) return popup;
  return nullptr;
}

bool UiDriver::closePopup() {
  auto popup = presentedPopup();
  if (!popup) return false;
  popup->close();
  runPending();
  return true;
}

// Finding ----------------------------------------------------------------------------------------

std::vector<std::shared_ptr<View>> UiDriver::allViews(const std::shared_ptr<View>& root) const {
  std::vector<std::shared_ptr<View>> out;
  std::shared_ptr<View> start = root ? root : std::static_pointer_cast<View>(window());
  if (!start) return out;
  std::vector<std::shared_ptr<View>> stack{start};
  while (!stack.empty()) {
    auto v = stack.back();
    stack.pop_back();
    out.push_back(v);
    const auto& subs = v->subviews();
    // Pushed in reverse so that the first subview is popped first. A root with subviews A (holding
    // A1) and B gives root, A, A1, B.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

std::shared_ptr<View> UiDriver::findByIdentifier(const std::string& identifier) const {
  // Visibility is not checked here, so a hidden view can be found; of several matches the first in
  // tree order wins.
  for (auto& v : allViews())
    if (v->accessibilityIdentifier() == identifier) return v;
  return nullptr;
}

std::vector<std::shared_ptr<View>> UiDriver::findAllByText(const std::string& text) const {
  std::vector<std::shared_ptr<View>> out;
  for (auto& v : allViews())
    if (v->visibleText() == text && isVisible(v)) out.push_back(v);
  return out;
}

std::shared_ptr<View> UiDriver::findByText(const std::string& text) const {
  // The one on top wins, as a finger would find it.
  auto all = findAllByText(text);
  return all.empty() ? nullptr : all.back();
}

std::optional<std::string> UiDriver::textOf(const std::shared_ptr<View>& view) const {
  // A null view has to stop here, because allViews would take it as the whole window.
  if (!view) return std::nullopt;
  if (auto own = view->visibleText()) return own;
  std::string joined;
  // Kept apart from joined so that a visible but empty text still counts as text.
  bool any = false;
  for (auto& v : allViews(view)) {
    if (v == view || v->isHidden()) continue;
    if (auto t = v->visibleText(); t && isVisible(v)) {
      if (any) joined += " ";
      joined += *t;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return joined;
}

std::vector<std::string> UiDriver::visibleTexts() const {
  std::vector<std::string> out;
  for (auto& v : allViews())
    if (auto t = v->visibleText(); t && isVisible(v)) out.push_back(*t);
  return out;
}

Rect UiDriver::frameInWindow(const std::shared_ptr<View>& view) const {
  return view ? view->convertRect(view->bounds(), nullptr) : Rect{};
}

Rect UiDriver::visibleRect(const std::shared_ptr<View>& view) const {
  auto w = window();
  // A view in another window, or in none, has no visible part here.
  if (!view || !w || view->window() != w) return {};
  // Cut by the window and by every superview that clips (a scroll view hides what it scrolled away).
  Rect visible = frameInWindow(view).intersection(w->bounds());
  // A view spanning y 450 to 550 in a clipping superview that ends at 500 keeps 450 to 500.
  // Superviews that do not clip leave it whole.
  for (auto v = view->superview(); v && !visible.isEmpty(); v = v->superview())
    if (v->clipsToBounds()) visible = visible.intersection(frameInWindow(v));
  return visible;
}

bool UiDriver::isVisible(const std::shared_ptr<View>& view) const {
  auto w = window();
  if (!view || !w) return false;
  if (view->window() != w) return false;
  // Each alpha on the way up is tested alone, not multiplied together. Being covered by another
  // view does not matter here; tapPoint checks that with its hit test.
  for (auto v = view; v; v = v->superview())
    if (v->isHidden() || v->alpha() < 0.01) return false;
  return !visibleRect(view).isEmpty();
}

// Screens ----------------------------------------------------------------------------------------

std::shared_ptr<ViewController> UiDriver::topController() const {
  return Application::topViewController(rootController());
}

// typeid on a reference to a polymorphic object gives the class it was created as, not
// ViewController.
std::string UiDriver::className(const ViewController& controller) { return demangledName(typeid(controller)); }

std::vector<std::string> UiDriver::navigationStack() const {
  // The navigation controller nearest the top: the presented ones first, then the root's.
  std::shared_ptr<NavigationController> nav;
  for (auto c = rootController(); c; c = c->presentedViewController()) {
    auto candidate = std::dynamic_pointer_cast<NavigationController>(c);
    if (!candidate)
      if (auto tab = std::dynamic_pointer_cast<TabBarController>(c))
        candidate = std::dynamic_pointer_cast<NavigationController>(tab->selectedViewController());
    // Later ones in the chain replace earlier ones, while a controller without a navigation stack
    // changes nothing: under an alert the stack below is still reported.
    if (candidate) nav = candidate;
  }
  std::vector<std::string> names;
  if (!nav) return names;
  for (auto& c : nav->viewControllers()) names.push_back(className(*c));
  return names;
}

// Notices ----------------------------------------------------------------------------------------

namespace {
UiDriver::Notice noticeOf(const std::shared_ptr<ProgressHUD>& hud) {
  // Filled by position, so the order must match the fields of Notice.
  return {hud->labelText(), hud->detailsLabelText(), hud->mode(),     hud->offset(),   hud->isAtBottom(),
          hud->hostView(),  hud->shownAt(),          hud->hiddenAt(), hud->isShowing()};
}
}  // namespace

std::vector<UiDriver::Notice> UiDriver::notices() const {
  std::vector<Notice> out;
  // Copies of the state at this moment, taken from a shared record and not filtered by the
  // driver's window.
  for (auto& hud : ShownRecord::shared().huds()) out.push_back(noticeOf(hud));
  return out;
}

std::vector<std::string> UiDriver::noticeTexts() const {
  std::vector<std::string> out;
  // Includes notices already hidden; those without text are skipped.
  for (auto& n : notices())
    if (!n.text.empty()) out.push_back(n.text);
  return out;
}

std::vector<UiDriver::Notice> UiDriver::noticesShowing() const {
  std::vector<Notice> out;
  for (auto& n : notices())
    if (n.showing) out.push_back(n);
  return out;
}

}  // namespace ui::testing
