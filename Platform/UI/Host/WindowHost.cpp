/*
 * Shows a Window in an SDL desktop window and turns mouse, wheel and key events into touches,
 * scrolling and text. open creates the SDL objects and a repeating timer; each tick runs
 * pumpState, which passes the queued events to handle and then calls show. show draws a new frame
 * when the fingerprint of the view tree has changed or the state is dirty, within the frame rate.
 * State owns the SDL objects, and its close releases them, whether an event, a failed open or the
 * destructor calls it.
 */
#include "ui/WindowHost.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "ui/Diagnostics.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/ShapeLayer.h"
#include "ui/TouchRouter.h"
#include "ui/Window.h"

namespace ui {
namespace {

constexpr double kFrameInterval = 1.0 / 60;
// Twice the frame rate, so input waits about 8 ms at most between regular ticks, and a frame held
// back by the rate limit is soon tried again.
constexpr double kPollInterval = 1.0 / 120;
constexpr double kWheelStep = 40;  // points scrolled per wheel notch

// What the screen shows, folded into one number: when it changes, a new frame is due. It takes
// each layer's presented geometry and look (so running animations count), the layer's display
// requests (views that draw their own content ask for a redraw when it changes) and the text
// a view shows.
class Fingerprint {
 public:
  void add(uint64_t v) {
    // The multiplication after each xor makes the order count, so 1 then 2 gives another result
    // than 2 then 1. Unsigned overflow simply wraps.
    hash_ ^= v;
    hash_ *= 1099511628211ull;
  }
  void add(double d) {
    uint64_t v;
    // Copies the bits instead of converting the value; a conversion would turn both 0.25 and 0.75
    // into 0 and hide a fade.
    std::memcpy(&v, &d, sizeof v);
    add(v);
  }
  void add(const AnimationValue& value) {
    // The kind of value goes in first, so a Point and a Size with the same numbers differ.
    add(static_cast<uint64_t>(value.index()));
    std::visit(
        [this](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, double>) {
            add(v);
          } else if constexpr (std::is_same_v<T, Point>) {
            add(v.x), add(v.y);
          } else if constexpr (std::is_same_v<T, Size>) {
            add(v.width), add(v.height);
          } else if constexpr (std::is_same_v<T, Rect>) {
            add(v.x()), add(v.y()), add(v.width()), add(v.height());
          } else if constexpr (std::is_same_v<T, Color>) {
            add(v.red), add(v.green), add(v.blue), add(v.alpha);
          } else if constexpr (std::is_same_v<T, AffineTransform>) {
            add(v.a), add(v.b), add(v.c), add(v.d), add(v.tx), add(v.ty);
          }
        },
        value);
  }
  void addLayer(const Layer& l) {
    // The address stands for the layer's identity, so exchanging a layer for a similar one
    // normally counts as a change.
    add(reinterpret_cast<uintptr_t>(&l));
    add(static_cast<uint64_t>(l.isHidden()));
    add(l.displayRequests());
    for (const char* key :
         {"position", "bounds", "transform", "opacity", "backgroundColor", "cornerRadius", "borderWidth", "borderColor",
          "shadowOpacity", "shadowOffset", "shadowRadius", "shadowColor"})
      add(l.presentationValue(key));
    // These keys are read from shape layers only, so a running stroke or fill animation also
    // brings new frames.
    if (dynamic_cast<const ShapeLayer*>(&l))
      for (const char* key : {"strokeStart", "strokeEnd", "lineWidth", "strokeColor", "fillColor"})
        add(l.presentationValue(key));
    if (l.mask()) addLayer(*l.mask());
    // The count marks where a list of children ends, so moving a layer to another parent changes
    // the result.
    add(static_cast<uint64_t>(l.sublayers().size()));
    for (const auto& s : l.sublayers()) addLayer(*s);
  }
  void addView(const View& v) {
    addLayer(*v.layer());
    if (auto text = v.visibleText()) add(static_cast<uint64_t>(std::hash<std::string>{}(*text)));
    add(static_cast<uint64_t>(v.subviews().size()));
    for (const auto& s : v.subviews()) addView(*s);
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 1469598103934665603ull;
};

// SDL's video part is shared by every host of the process.
bool startVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the host application keeps its signals
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // SDL counts these initialisations, so each success needs one SDL_QuitSubSystem. close does it
  // once a window exists; before that, open must do it.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    warn(std::string("no desktop window: ") + SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace

struct WindowHost::State {
  std::shared_ptr<Window> window;
  Options options;
  // Desktop window units per point, used for the window's size and for mouse positions. scale is
  // the resolution the picture is rendered at; where the two differ, SDL stretches the picture to
  // the window.
  double zoom = 1;
  double scale = 1;
  SDL_Window* sdlWindow = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  std::shared_ptr<platform::Timer> timer;
  bool open = false;
  bool running = false;
  // True from the start, so the first frame does not depend on the fingerprint.
  bool dirty = true;
  uint64_t shownPrint = 0;
  // Negative until a frame has been shown, which lets the first one past the rate limit.
  double lastShown = -1;
  uint64_t frames = 0;
  // The router's identifier for the touch held by the left button; 0 means none.
  uint64_t touch = 0;
  std::shared_ptr<Image> lastFrame;

  ~State() { close(); }

  // May run more than once: the pointers are cleared and open becomes false, so a second call
  // finds nothing to release. The timer goes first because its block uses this State.
  void close() {
    if (timer) timer->invalidate();
    timer.reset();
    // The texture goes before its renderer, since SDL_DestroyRenderer frees the textures that
    // belong to it.
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (sdlWindow) {
      SDL_StopTextInput();
      SDL_DestroyWindow(sdlWindow);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    texture = nullptr, renderer = nullptr, sdlWindow = nullptr;
    // The loop is stopped only while run() is inside it; a host driven by the application's own
    // loop leaves that loop running.
    if (open && running) platform::RunLoop::current().stop();
    open = false;
  }

  // Undoes the zoom: at zoom 2 the desktop position (300, 100) is the point (150, 50).
  Point pointOf(int x, int y) const { return {x / zoom, y / zoom}; }

  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT: close(); break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID != SDL_GetWindowID(sdlWindow)) break;
        // Uncovering or resizing the window does not alter the view tree, so dirty asks for a
        // frame the fingerprint would not.
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
          close();
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          dirty = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
        // The left button acts as one finger. If touchBegan refuses the press, touch stays 0, and
        // the motion and release that follow are ignored.
        if (e.button.button != SDL_BUTTON_LEFT || touch) break;
        touch = window->touchRouter().touchBegan(pointOf(e.button.x, e.button.y));
        break;
      case SDL_MOUSEMOTION:
        if (touch && (e.motion.state & SDL_BUTTON_LMASK))
          window->touchRouter().touchMoved(touch, pointOf(e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT || !touch) break;
        window->touchRouter().touchEnded(touch, pointOf(e.button.x, e.button.y));
        touch = 0;
        break;
      case SDL_MOUSEWHEEL: scroll(e.wheel); break;
      case SDL_TEXTINPUT: type(e.text.text); break;
      case SDL_KEYDOWN:
        // SDL reports Return as a key and not as text input, so it is passed on as a newline here.
        if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
          type("\n");
        else if (e.key.keysym.sym == SDLK_BACKSPACE) {
          if (auto r = window->firstResponder(); r && r->acceptsTextInput()) r->deleteBackward();
        }
        break;
      default: break;
    }
  }

  void type(const std::string& text) {
    if (auto r = window->firstResponder(); r && r->acceptsTextInput()) r->insertText(text);
  }

  // The wheel moves the content of the nearest scroll view under the pointer, within its content.
  void scroll(const SDL_MouseWheelEvent& wheel) {
    int mx = 0, my = 0;
    // The target is taken from where the pointer is now, not from the wheel event.
    SDL_GetMouseState(&mx, &my);
    Point at = pointOf(mx, my);
    for (auto v = window->hitTest(window->convertPointFrom(at, nullptr)); v; v = v->superview()) {
      auto scrollView = std::dynamic_pointer_cast<ScrollView>(v);
      // Climbs from the hit view to the first scroll view and stops there, so an outer one does
      // not move even when the inner one is at its edge.
      if (!scrollView) continue;
      Point offset = scrollView->contentOffset();
      Size content = scrollView->contentSize(), size = scrollView->bounds().size;
      double dir = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      offset.x = std::clamp(offset.x + dir * wheel.x * kWheelStep, 0.0, std::max(0.0, content.width - size.width));
      // A positive wheel.y moves back towards the top: from offset 100, one notch gives 60, and
      // one the other way 140. Content smaller than the view makes the upper limit 0, so the
      // offset becomes 0.
      offset.y = std::clamp(offset.y - dir * wheel.y * kWheelStep, 0.0, std::max(0.0, content.height - size.height));
      scrollView->setContentOffset(offset);
      return;
    }
  }

  void show() {
    // Layout comes first, so that the fingerprint and the picture both use the final geometry.
    window->layoutIfNeeded();
    Fingerprint print;
    print.addView(*window);
    double now = platform::Clock::current().monotonic();
    if (!dirty && print.value() == shownPrint) return;
    // Nothing is recorded on this return, so the change is still pending at the next tick. The
    // small slack keeps rounding from costing a tick.
    if (lastShown >= 0 && now - lastShown < kFrameInterval - 1e-6) return;  // next tick
    auto frame = render(*window, scale);
    if (!frame) return;
    // The texture is kept between frames and rebuilt only when the picture's pixel size changes.
    if (!texture || frame->pixelWidth() != textureWidth || frame->pixelHeight() != textureHeight) {
      if (texture) SDL_DestroyTexture(texture);
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame->pixelWidth(),
                                  frame->pixelHeight());
      if (!texture) {
        warn(std::string("desktop window texture: ") + SDL_GetError());
        return;
      }
      SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
      textureWidth = frame->pixelWidth(), textureHeight = frame->pixelHeight();
    }
    // ARGB8888 is B, G, R, A in memory on this machine, as the picture is.
    SDL_UpdateTexture(texture, nullptr, frame->pixels().data(), static_cast<int>(frame->bytesPerRow()));
    // Opaque black lies beneath the picture, so its transparent parts blend with black and not
    // with an older frame.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    lastFrame = std::move(frame);
    // Recorded only after the frame is presented; the early returns above leave the old value, so
    // a failed frame is tried again. The print dates from before rendering, so later changes still
    // count.
    shownPrint = print.value();
    dirty = false;
    lastShown = now;
    ++frames;
  }
};

WindowHost::WindowHost(std::unique_ptr<State> state) : state_(std::move(state)) {}
WindowHost::~WindowHost() = default;

std::unique_ptr<WindowHost> WindowHost::open(std::shared_ptr<Window> window) { return open(std::move(window), {}); }

std::unique_ptr<WindowHost> WindowHost::open(std::shared_ptr<Window> window, Options options) {
  // A null window falls back to the key window, and open gives null if there is none either.
  if (!window) window = Window::keyWindow();
  if (!window) {
    warn("no window to show");
    return nullptr;
  }
  if (!startVideo()) return nullptr;
  auto state = std::make_unique<State>();
  state->window = window;
  state->options = std::move(options);
  const Options& chosen = state->options;
  state->scale = Screen::main().scale();
  Size size = window->bounds().size;
  // A positive zoom option is used as given. Otherwise the screen's scale is lowered in steps of
  // 0.5 until the height fits 95% of the usable display: with scale 3, height 800 and 1000 usable,
  // the limit is 950 and zoom ends at 1. A height of 1000 would still not fit, so zoom becomes
  // 0.95.
  double zoom = chosen.zoom > 0 ? chosen.zoom : state->scale;
  SDL_Rect usable{};
  if (chosen.zoom <= 0 && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
    while (zoom > 1 && size.height * zoom > usable.h * 0.95) zoom -= 0.5;
    if (size.height * zoom > usable.h * 0.95) zoom = usable.h * 0.95 / size.height;
  }
  state->zoom = zoom;
  // At least one unit, so an empty window still gives SDL a valid size.
  int w = std::max(1, static_cast<int>(std::lround(size.width * zoom)));
  int h = std::max(1, static_cast<int>(std::lround(size.height * zoom)));
  state->sdlWindow = SDL_CreateWindow(chosen.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
  if (!state->sdlWindow) {
    warn(std::string("no desktop window: ") + SDL_GetError());
    // The state has no SDL window yet, so its close would skip this; the video part has to be
    // released here.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // Without a display (SDL's offscreen and dummy drivers) there is no GPU to speak of: draw in
  // software, and keep SDL from loading a GL stack just to hold the window's pixels.
  const char* driver = SDL_GetCurrentVideoDriver();
  bool headless = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (headless) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!headless) state->renderer = SDL_CreateRenderer(state->sdlWindow, -1, SDL_RENDERER_PRESENTVSYNC);
  // Reached without a display, or when the accelerated renderer could not be created.
  if (!state->renderer) state->renderer = SDL_CreateRenderer(state->sdlWindow, -1, SDL_RENDERER_SOFTWARE);
  if (!state->renderer) {
    warn(std::string("no renderer for the desktop window: ") + SDL_GetError());
    return nullptr;  // the state closes the window
  }
  state->open = true;
  SDL_StartTextInput();
  std::unique_ptr<WindowHost> host(new WindowHost(std::move(state)));
  // The timer's block holds a plain pointer. The State stays at the same address when its
  // unique_ptr moves, and close invalidates the timer before the State is gone.
  State* s = host->state_.get();
  host->state_->timer = platform::Timer::scheduled(
      kPollInterval, true, [s](platform::Timer&) { WindowHost::pumpState(*s); }, platform::kCommonRunLoopModes);
  return host;
}

void WindowHost::pumpState(State& s) {
  if (!s.open) return;
  SDL_Event e;
  while (s.open && SDL_PollEvent(&e)) s.handle(e);
  if (s.open) s.show();
}

void WindowHost::pump() { pumpState(*state_); }

// Queues a press and a release that take effect at the next pump, by the same path as a real
// click. The position is rounded to whole units: at zoom 2, x = 10.2 becomes 20 and is read back
// as 10.
void WindowHost::postClick(Point inWindow) {
  if (!state_->open) return;
  const Uint32 id = SDL_GetWindowID(state_->sdlWindow);
  for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(std::lround(inWindow.x * state_->zoom));
    e.button.y = static_cast<Sint32>(std::lround(inWindow.y * state_->zoom));
    SDL_PushEvent(&e);
  }
}

// Queues the event the window's close button sends, so the host closes at the next pump and not
// inside this call.
void WindowHost::postClose() {
  if (!state_->open) return;
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(state_->sdlWindow);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

void WindowHost::run() {
  if (!state_->open) return;
  // Set before the loop starts, since close and stop end the loop only when this is true.
  state_->running = true;
  platform::RunLoop::current().run();
  state_->running = false;
}

// Ends run() but leaves the window open, so the host can be run or pumped again.
void WindowHost::stop() {
  if (state_->running) platform::RunLoop::current().stop();
}

bool WindowHost::isOpen() const { return state_->open; }
double WindowHost::zoom() const { return state_->zoom; }
uint64_t WindowHost::framesShown() const { return state_->frames; }
// The last picture remains available after the window has closed, and is null until a frame has
// been shown.
std::shared_ptr<Image> WindowHost::lastFrame() const { return state_->lastFrame; }

}  // namespace ui
