#pragma once
// Drives screens as a user would, for tests and the kz host: touches through the window's
// touch router, keys into the first responder, time on the manual clock (timers, animations,
// transitions and the run loop's posted work and layout passes all advance together), and
// queries of what is on screen: views by class, identifier or text, the navigation stack,
// the presented screen and the notices shown.
//
// Touches land where a finger would: a tap on a view hits the point at the centre of its
// visible part, and fails when another view covers it there.
#include <cxxabi.h>

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "ui/ProgressHUD.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ui {
class AlertController;
class PopupController;
}  // namespace ui

namespace ui::testing {

class UiDriver {
 public:
  enum class Direction { Up, Down, Left, Right };

  // Over a window; the application's key window when none is given.
  explicit UiDriver(std::shared_ptr<Window> window = nullptr);
  std::shared_ptr<Window> window() const;

  // Time. With a manual clock installed, advance() moves it, firing timers in order and running
  // the posted work and layout passes due on the way; with the real clock it runs the loop.
  void advance(double seconds);
  // Runs the posted work and the layout passes due now.
  void runPending();
  // Advances until no animation or transition runs (at most maxSeconds); true when settled.
  bool settle(double maxSeconds = 5);

  // Touches. Each returns false when nothing could be touched there.
  bool tap(Point inWindow);
  bool tap(const std::shared_ptr<View>& view);
  // The first visible view that shows the text (View::visibleText), tapped.
  bool tap(const std::string& text);
  bool longPress(Point inWindow, double seconds = 1.0);
  bool longPress(const std::shared_ptr<View>& view, double seconds = 1.0);
  // A drag in steps on the clock (1/60 s apart), lifted at the end after resting `rest`
  // seconds (0: thrown, keeping its speed).
  bool pan(Point from, Point to, int steps = 10, double rest = 0.1);
  bool swipe(const std::shared_ptr<View>& view, Direction direction, double distance = 200);
  // A swipe from the left edge of the window to three quarters of its width, then settles.
  bool swipeBack();

  // Keys, to the window's first responder (false when none takes text).
  bool type(const std::string& text);  // one character at a time, as a keyboard does
  bool deleteBackward(int count = 1);
  bool pressReturn();
  // A tap on a switch (or any control that toggles on a tap).
  bool toggleSwitch(const std::shared_ptr<View>& control) { return tap(control); }

  // Screens over the screen.
  std::shared_ptr<AlertController> presentedAlert() const;
  // Presses an action of the presented alert by its title; false without such an alert.
  bool tapAlertAction(const std::string& title);
  std::shared_ptr<PopupController> presentedPopup() const;
  // Closes the presented popup through its close item; false without one.
  bool closePopup();

  // Finding. Only views in the window; visible ones for text.
  template <typename T>
  std::vector<std::shared_ptr<T>> findAll(const std::shared_ptr<View>& root = nullptr) const {
    std::vector<std::shared_ptr<T>> out;
    for (auto& v : allViews(root))
      if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
    return out;
  }
  template <typename T>
  std::shared_ptr<T> find(const std::shared_ptr<View>& root = nullptr) const {
    auto all = findAll<T>(root);
    return all.empty() ? nullptr : all.front();
  }
  std::shared_ptr<View> findByIdentifier(const std::string& identifier) const;
  std::shared_ptr<View> findByText(const std::string& text) const;
  std::vector<std::shared_ptr<View>> findAllByText(const std::string& text) const;
  // Every view of the window (or of root), depth first, back to front.
  std::vector<std::shared_ptr<View>> allViews(const std::shared_ptr<View>& root = nullptr) const;
  // What the view shows: its own text, else the texts of the visible views inside it, in order,
  // joined by a space; nothing when it shows no text.
  std::optional<std::string> textOf(const std::shared_ptr<View>& view) const;
  // Every text visible in the window, in drawing order.
  std::vector<std::string> visibleTexts() const;
  Rect frameInWindow(const std::shared_ptr<View>& view) const;
  // The part of the view's frame (in the window) that the window and clipping superviews show.
  Rect visibleRect(const std::shared_ptr<View>& view) const;
  // In the window, not hidden, not transparent, and with a part shown (visibleRect).
  bool isVisible(const std::shared_ptr<View>& view) const;

  // Screens.
  std::shared_ptr<ViewController> rootController() const;
  // The top of the presented controllers (nothing when none is presented).
  std::shared_ptr<ViewController> presentedController() const;
  // The screen on top: Application::topViewController from this window's root (a navigation
  // controller's visible screen, which is a presented one when it presents).
  std::shared_ptr<ViewController> topController() const;
  // The class names of the stack of the navigation controller on top (bottom first).
  std::vector<std::string> navigationStack() const;
  static std::string className(const ViewController& controller);

  // Notices (progress HUDs) shown since the record was last cleared, oldest first.
  struct Notice {
    std::string text;
    std::string details;
    ProgressHUD::Mode mode;
    Point offset;
    bool atBottom;
    std::shared_ptr<View> host;
    std::optional<double> shownAt;
    std::optional<double> hiddenAt;  // monotonic clock seconds
    bool showing;
  };
  std::vector<Notice> notices() const;
  std::vector<std::string> noticeTexts() const;
  // The HUDs on screen now.
  std::vector<Notice> noticesShowing() const;

 private:
  bool touchAndLift(Point at, double hold);
  // The first responder when it takes keys.
  std::shared_ptr<View> keyTaker() const;
  std::optional<Point> tapPoint(const std::shared_ptr<View>& view) const;

  std::weak_ptr<Window> window_;
};

// Demangled C++ type name of an object.
std::string demangledName(const std::type_info& type);

}  // namespace ui::testing
