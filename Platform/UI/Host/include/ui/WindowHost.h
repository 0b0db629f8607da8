#pragma once
// Shows the application's window in a real desktop window (SDL2). The view tree is rendered into
// the desktop window whenever something on screen changed (at most 60 frames a second); a mouse
// press, drag and release are a touch for the window's touch router, the wheel scrolls the scroll
// view under the pointer, typed text, Return and Backspace go to the first responder. The desktop
// events are taken by a timer of the run loop, so the main run loop stays the only event loop.
// Main thread only. A small static library of its own: the kit's shared libraries carry no SDL.
#include <cstdint>
#include <memory>
#include <string>

#include "ui/Geometry.h"
#include "ui/Image.h"

namespace ui {

class Window;

class WindowHost {
 public:
  struct Options {
    std::string title = "KZ";
    // Desktop pixels per point; 0: the main screen's scale, made smaller until the window fits
    // the display.
    double zoom = 0;
  };

  // Opens a desktop window for the window (the application's key window when none is given).
  // Nothing, with a warning, when there is no window or no display to open one on.
  static std::unique_ptr<WindowHost> open(std::shared_ptr<Window> window = nullptr);
  static std::unique_ptr<WindowHost> open(std::shared_ptr<Window> window, Options options);
  ~WindowHost();  // closes the desktop window
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Runs the main run loop until the desktop window is closed or stop() is called.
  void run();
  void stop();
  bool isOpen() const;
  // Takes the desktop events that wait and shows a new frame when the screen changed: what the
  // run loop's timer does at each tick (tests call it directly).
  void pump();
  // Puts desktop events in the queue as a person at the desktop makes them, for scripted flows
  // and tests of the whole road: a left click at a point of the window (in points), and the
  // window's close button. The next pump takes them.
  void postClick(Point inWindow);
  void postClose();

  double zoom() const;
  uint64_t framesShown() const;
  // The picture last shown.
  std::shared_ptr<Image> lastFrame() const;

  struct State;

 private:
  explicit WindowHost(std::unique_ptr<State> state);
  static void pumpState(State& state);
  std::unique_ptr<State> state_;
};

}  // namespace ui
