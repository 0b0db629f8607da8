// The window host on SDL's offscreen video driver: no display is needed. Desktop events are put
// into SDL's queue as a user's mouse and keyboard would, then the host takes them.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

namespace {

// A view that takes typed text, as a text field does.
class TypingView : public ui::View {
 public:
  using View::View;
  std::string text;
  bool canBecomeFirstResponder() const override { return true; }
  bool acceptsTextInput() const override { return true; }
  void insertText(const std::string& t) override { text += t; }
  void deleteBackward() override {  // one character, however many bytes it takes
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
  }
};

void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

void mouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x, e.button.y = y;
  push(e);
}

void typeText(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
  push(e);
}

void key(SDL_Keycode sym) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  push(e);
}

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): set before the test starts a thread that could read it
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    window = ui::Window::make({0, 0, 100, 80});
    window->setBackgroundColor(ui::Color::white());
    button = ui::View::make({10, 10, 40, 30});
    button->setBackgroundColor(ui::Color::rgb(1, 0, 0));
    button->addGestureRecognizer(ui::TapGestureRecognizer::make([this](ui::GestureRecognizer&) { ++taps; }));
    field = std::make_shared<TypingView>(ui::Rect{10, 50, 80, 20});
    window->addSubview(button);
    window->addSubview(field);
    window->makeKeyAndVisible();
  }

  platform::ManualClockGuard clock;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::View> button;
  std::shared_ptr<TypingView> field;
  int taps = 0;
};

}  // namespace

TEST_F(WindowHostTest, ShowsTheTreeTakesAClickAsATapAndTypingReachesTheField) {
  auto host = ui::WindowHost::open(window, {.title = "test", .zoom = 2});
  ASSERT_TRUE(host);
  // The desktop window carries the title it was opened with.
  bool titled = false;
  for (Uint32 id = 0; id < 16; ++id)
    if (SDL_Window* shown = SDL_GetWindowFromID(id))
      titled = titled || std::string(SDL_GetWindowTitle(shown)) == "test";
  EXPECT_TRUE(titled);
  host->pump();
  ASSERT_EQ(host->framesShown(), 1u);
  auto frame = host->lastFrame();
  EXPECT_EQ(frame->pixelAt(static_cast<int>(20 * frame->scale()), static_cast<int>(20 * frame->scale())),
            (ui::Image::Pixel{0, 0, 255, 255}));

  // A click on the red view, in desktop pixels (zoom 2): a tap.
  mouse(SDL_MOUSEBUTTONDOWN, 60, 40);
  mouse(SDL_MOUSEBUTTONUP, 60, 40);
  host->pump();
  EXPECT_EQ(taps, 1);
  // A click beside it is none.
  mouse(SDL_MOUSEBUTTONDOWN, 190, 20);
  mouse(SDL_MOUSEBUTTONUP, 190, 20);
  host->pump();
  EXPECT_EQ(taps, 1);

  ASSERT_TRUE(field->becomeFirstResponder());
  typeText("Wi-Fi 密码");
  key(SDLK_BACKSPACE);
  key(SDLK_RETURN);
  host->pump();
  EXPECT_EQ(field->text, "Wi-Fi 密\n");
}

TEST_F(WindowHostTest, NewFramesOnlyWhenTheScreenChangesAtMostSixtyASecond) {
  auto host = ui::WindowHost::open(window, {.title = "test", .zoom = 1});
  ASSERT_TRUE(host);
  host->pump();
  clock->advance(0.1);
  host->pump();
  EXPECT_EQ(host->framesShown(), 1u);  // nothing changed
  button->setBackgroundColor(ui::Color::rgb(0, 1, 0));
  host->pump();
  EXPECT_EQ(host->framesShown(), 2u);
  button->setAlpha(0.5);
  host->pump();
  EXPECT_EQ(host->framesShown(), 2u);  // too soon after the last frame
  clock->advance(1.0 / 60);
  host->pump();
  EXPECT_EQ(host->framesShown(), 3u);
  EXPECT_EQ(host->lastFrame()->pixelAt(20, 20).a, 255);  // half green over white
  EXPECT_EQ(host->lastFrame()->pixelAt(20, 20).g, 255);
  EXPECT_NEAR(host->lastFrame()->pixelAt(20, 20).r, 128, 1);
}

TEST_F(WindowHostTest, ClosingTheDesktopWindowEndsTheRunLoop) {
  auto host = ui::WindowHost::open(window, {.title = "test", .zoom = 1});
  ASSERT_TRUE(host);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  // The run loop's timer takes the event on the manual clock's next tick.
  platform::RunLoop::main().post([this] { clock->advance(1.0 / 60); });
  host->run();
  EXPECT_FALSE(host->isOpen());
}
