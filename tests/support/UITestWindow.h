#pragma once
// A key window on the manual clock with a finger that touches it through the touch router, for the
// tests of controls and lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "ui/Diagnostics.h"
#include "ui/Screen.h"
#include "ui/TouchRouter.h"
#include "ui/Window.h"

class UITestWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Screen::main().setBounds({0, 0, 375, 667});
    window = ui::Window::make({0, 0, 375, 667});
    window->makeKeyAndVisible();
    ui::setWarningObserver([this](const std::string& m) { warnings.push_back(m); });
  }
  void TearDown() override { ui::setWarningObserver(nullptr); }

  // Moves the clock on, firing the display links and timers that come due.
  void advance(double seconds) { clock->advance(seconds); }
  void layout() { window->layoutIfNeeded(); }

  // A finger down and up at a point of the window, 0.05 s apart.
  void tap(ui::Point p) {
    auto& router = window->touchRouter();
    auto id = router.touchBegan(p);
    advance(0.05);
    if (id) router.touchEnded(id, p);
  }
  // A finger down at `from`, moved to `to` in equal steps over `seconds`, then lifted (unless
  // told not to; the touch's id is returned).
  uint64_t drag(ui::Point from, ui::Point to, int steps, double seconds, bool lift = true) {
    auto& router = window->touchRouter();
    auto id = router.touchBegan(from);
    ui::Point at = from;
    for (int i = 1; i <= steps && id; ++i) {
      advance(seconds / steps);
      at = {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
      router.touchMoved(id, at);
    }
    if (lift && id) router.touchEnded(id, at);
    return id;
  }
  // A drag that stops moving before it lifts, so it leaves no speed behind.
  void dragAndHold(ui::Point from, ui::Point to, int steps = 10) {
    auto id = drag(from, to, steps, 0.5, false);
    advance(0.2);
    window->touchRouter().touchMoved(id, to);
    advance(0.2);
    window->touchRouter().touchMoved(id, to);
    window->touchRouter().touchEnded(id, to);
  }

  platform::ManualClockGuard clock;
  std::shared_ptr<ui::Window> window;
  std::vector<std::string> warnings;
};
