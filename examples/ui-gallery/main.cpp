// kz-gallery [--png FILE] [--scale N]: the view layer's pieces on one screen. With --png the screen
// is written as a picture; otherwise it opens in a desktop window: click a card to switch it, type
// into the field (Return ends a line, Backspace deletes).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/RunLoop.h"
#include "ui/GradientLayer.h"
#include "ui/Render.h"
#include "ui/ResourceBundle.h"
#include "ui/RichLabel.h"
#include "ui/Screen.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/TextDrawing.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

namespace {

const ui::Color kInk = ui::Color::hex("1E2539"), kGrey = ui::Color::hex("999999"), kBlue = ui::Color::hex("1094E8");

// Builds text in a single font and colour; mixed sizes are made by appending several of these.
ui::AttributedString words(const std::string& text, double size, ui::Color color,
                           const std::string& face = "PingFangSC-Regular") {
  ui::TextAttributes a;
  a.font = ui::Font{face, size};
  a.color = color;
  return ui::AttributedString(text, a);
}

// Lays the text out without bounds and sizes the label to the result, so callers give only a
// position.
std::shared_ptr<ui::RichLabel> labelAt(ui::Point at, const ui::AttributedString& text) {
  auto layout = ui::TextLayout::layout(ui::TextContainer::unbounded(), text);
  auto label = ui::RichLabel::make();
  label->setTextLayout(layout);
  ui::Rect r = layout->textBoundingRect();
  // The text may start below the top of its layout, and the frame has to include that gap: with y
  // 3 and height 18 it is 21 high. A negative y adds nothing.
  label->setFrame({at.x, at.y, r.width(), r.height() + std::max(r.y(), 0.0)});
  return label;
}

class Picture : public ui::View {
 public:
  Picture(ui::Rect frame, std::shared_ptr<ui::Image> image) : View(frame), image_(std::move(image)) {}
  void draw(ui::Canvas& canvas, const ui::Rect& rect) override {
    // Without an image nothing is drawn, so a missing resource leaves a gap instead of failing.
    if (image_) canvas.drawImage(*image_, ui::contentRect(ui::ContentMode::ScaleAspectFit, image_->size(), rect));
  }

 private:
  std::shared_ptr<ui::Image> image_;
};

// A one-line field that takes typed text.
class Field : public ui::View {
 public:
  explicit Field(ui::Rect frame) : View(frame) {
    setBackgroundColor(ui::Color::white());
    layer()->setCornerRadius(8);
    layer()->setBorderWidth(1);
    layer()->setBorderColor(ui::Color::hex("CECECE"));
    // A tap makes the field first responder, which it must be before typed text can reach it.
    addGestureRecognizer(ui::TapGestureRecognizer::make([this](ui::GestureRecognizer&) { becomeFirstResponder(); }));
  }
  bool canBecomeFirstResponder() const override { return true; }
  bool acceptsTextInput() const override { return true; }
  void insertText(const std::string& t) override {
    // Only a text that is exactly a newline empties the field; a longer text with a newline inside
    // is appended as it is.
    text_ = t == "\n" ? std::string() : text_ + t;
    setNeedsDisplay();
  }
  // Removes one whole UTF-8 character. The loop strips the continuation bytes (10xxxxxx) and the
  // line after it the lead byte: for "码" (E7 A0 81) the loop drops 81 and A0, then E7 goes. An
  // ASCII letter skips the loop.
  void deleteBackward() override {
    while (!text_.empty() && (static_cast<unsigned char>(text_.back()) & 0xc0) == 0x80) text_.pop_back();
    if (!text_.empty()) text_.pop_back();
    setNeedsDisplay();
  }
  // Gives the typed text only, so it is empty while the placeholder is shown.
  std::optional<std::string> visibleText() const override { return text_; }
  void draw(ui::Canvas& canvas, const ui::Rect& rect) override {
    bool empty = text_.empty();
    auto shown = words(empty ? "输入 Wi-Fi 密码" : text_, 15, empty ? ui::Color::hex("CECECE") : kInk);
    ui::drawText(canvas, shown, rect.insetBy(12, 0), 1);
  }

 private:
  std::string text_;
};

// Builds one switchable row. Positions inside are relative to the card, and its 60-point height
// centres the 25-point icon at 17.5 and the 9-point dot at 25.5.
std::shared_ptr<ui::View> card(double y, const std::string& name, std::shared_ptr<ui::Image> icon) {
  auto c = ui::View::make({12, y, 351, 60});
  c->setBackgroundColor(ui::Color::white());
  c->layer()->setCornerRadius(10);
  c->addSubview(std::make_shared<Picture>(ui::Rect{14, 17.5, 25, 25}, std::move(icon)));
  c->addSubview(labelAt({52, 10}, words(name, 15, kInk)));
  auto status = labelAt({52, 34}, words("已关闭 · Off", 11, kGrey, "Helvetica"));
  c->addSubview(status);
  auto dot = ui::View::make({325, 25.5, 9, 9});
  dot->setBackgroundColor(ui::Color::hex("CECECE"));
  dot->layer()->setCornerRadius(4.5);
  c->addSubview(dot);
  // The state is shared because the tap handler captures by value: a plain bool would be a
  // constant copy inside it.
  auto on = std::make_shared<bool>(false);
  // Captures the state, the dot and the label, but not the card, which it does not use. Using c in
  // here would make the card and its own recogniser keep each other alive.
  c->addGestureRecognizer(ui::TapGestureRecognizer::make([=](ui::GestureRecognizer&) {
    *on = !*on;
    dot->setBackgroundColor(ui::Color::hex(*on ? "4CD964" : "CECECE"));
    status->setAttributedText(words(*on ? "已开启 · On" : "已关闭 · Off", 11, kGrey, "Helvetica"));
  }));
  return c;
}

// The positions are fixed for a screen 375 points wide: 12 on each side of 351. Only the header
// takes its width from the screen.
std::shared_ptr<ui::Window> screen() {
  ui::Rect bounds = ui::Screen::main().bounds();
  auto window = ui::Window::make(bounds);
  window->setBackgroundColor(ui::Color::hex("F3F6FA"));
  auto header = ui::View::make({0, 0, bounds.width(), 150});
  auto gradient = ui::GradientLayer::make();
  gradient->setFrame(header->bounds());
  gradient->setColors({ui::Color::hex("5B6272"), ui::Color::hex("8A909C")});
  header->layer()->addSublayer(gradient);
  header->addSubview(labelAt({16, 50}, words("您好！", 24, ui::Color::white(), "PingFangSC-Semibold")));
  // Three sizes in one string, so that they are laid out and measured as one label.
  auto temp = words("23", 36, ui::Color::white());
  temp.append(words("℃", 18, ui::Color::white()));
  temp.append(words("  室外 PM2.5 35 · 空气 良", 12, ui::Color::white()));
  header->addSubview(labelAt({16, 86}, temp));
  window->addSubview(header);

  auto icon = ui::Image::named("check", ui::ResourceBundle::core());
  const char* names[] = {"客厅灯 Living room", "卧室空调", "智能插座 Plug", "加湿器"};
  // Cards start at 165, 235, 305 and 375, with gaps of 10 between them. The last ends at 435, 20
  // above the panel below, so a fifth would run into it.
  for (int i = 0; i < 4; ++i) window->addSubview(card(165 + i * 70.0, names[i], icon));

  auto shadowed = ui::View::make({12, 455, 351, 96});
  shadowed->setBackgroundColor(ui::Color::white());
  shadowed->layer()->setCornerRadius(10);
  shadowed->layer()->setShadowOpacity(0.2);
  shadowed->layer()->setShadowOffset({0, 3});
  shadowed->layer()->setShadowRadius(6);
  shadowed->addSubview(labelAt({16, 14}, words("连接设备 Wi-Fi", 15, kInk, "PingFangSC-Semibold")));
  shadowed->addSubview(std::make_shared<Field>(ui::Rect{16, 44, 319, 38}));
  window->addSubview(shadowed);

  auto button = ui::View::make({12, 571, 351, 44});
  button->setBackgroundColor(kBlue);
  button->layer()->setCornerRadius(22);
  // Placed at the origin just to be measured, then centred: a title 64 wide would start at (351 -
  // 64) / 2 = 143.5.
  auto title = labelAt({0, 0}, words("添加设备", 16, ui::Color::white(), "PingFangSC-Semibold"));
  ui::Rect t = title->frame();
  title->setFrame({(351 - t.width()) / 2, (44 - t.height()) / 2, t.width(), t.height()});
  button->addSubview(title);
  window->addSubview(button);
  window->makeKeyAndVisible();
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  std::string png;
  // 0 means that no scale was given. atof also answers 0 for text that is no number, so "--scale
  // abc" acts like leaving it out.
  double scale = 0;
  for (int i = 1; i < argc; ++i) {
    // An option in last place has no value and falls through to the usage message, with exit code
    // 2.
    if (!std::strcmp(argv[i], "--png") && i + 1 < argc) {
      png = argv[++i];
    } else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: kz-gallery [--png FILE] [--scale N]\n");
      return 2;
    }
  }
  auto window = screen();
  if (!png.empty()) {
    // No window host runs on this path, so the layout is brought up to date here before drawing.
    window->layoutIfNeeded();
    if (!ui::renderPNG(*window, png, scale)) {
      std::fprintf(stderr, "could not write %s\n", png.c_str());
      return 1;
    }
    return 0;
  }
  // The scale applies only to the picture; the window does not use it.
  auto host = ui::WindowHost::open(window, {.title = "kz-gallery", .zoom = 0});
  if (!host) return 1;
  host->run();
  return 0;
}
