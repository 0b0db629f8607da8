// Golden pictures of a few typical pieces of the screens, drawn with the real fonts: a label of
// mixed sizes, a button with an image and a title, a rounded card with a shadow, and a row of
// items that fades out under a gradient mask. The references lie in golden/ (see Golden.h).
#include <gtest/gtest.h>

#include "Golden.h"
#include "ui/GradientLayer.h"
#include "ui/Render.h"
#include "ui/ResourceBundle.h"
#include "ui/RichLabel.h"
#include "ui/TextEngine.h"

namespace {

const ui::Color kInk = ui::Color::hex("1E2539");

ui::AttributedString words(const std::string& s, double size, ui::Color color = kInk,
                           const std::string& face = "PingFangSC-Regular") {
  ui::TextAttributes a;
  a.font = ui::Font{face, size};
  a.color = color;
  return ui::AttributedString(s, a);
}

// A label sized to its text at a point, the way the screens place theirs.
std::shared_ptr<ui::RichLabel> labelAt(ui::Point at, const ui::AttributedString& text) {
  auto layout = ui::TextLayout::layout(ui::TextContainer::unbounded(), text);
  auto label = ui::RichLabel::make();
  label->setTextLayout(layout);
  ui::Rect r = layout->textBoundingRect();
  label->setFrame({at.x, at.y, r.width(), r.height() + std::max(r.y(), 0.0)});
  return label;
}

// Shows an image fitted into its bounds.
class Picture : public ui::View {
 public:
  Picture(ui::Rect frame, std::shared_ptr<ui::Image> image) : View(frame), image_(std::move(image)) {}
  void draw(ui::Canvas& canvas, const ui::Rect& rect) override {
    if (image_) canvas.drawImage(*image_, ui::contentRect(ui::ContentMode::ScaleAspectFit, image_->size(), rect));
  }

 private:
  std::shared_ptr<ui::Image> image_;
};

class GoldenTest : public ::testing::Test {
 protected:
  ui::ScopedTextEngine engine{ui::TextEngine::pango()};
};

}  // namespace

TEST_F(GoldenTest, LabelOfMixedSizesOnOneBaseline) {
  auto root = ui::View::make({0, 0, 220, 70});
  root->setBackgroundColor(ui::Color::white());
  auto temp = words("23", 36);
  temp.append(words("℃", 18));
  temp.append(words(" 室外 PM2.5 良 Living room", 12));
  root->addSubview(labelAt({10, 10}, temp));
  auto co2 = words("CO", 12);
  co2.append(words("2", 7));
  co2.append(words(" 420ppm", 12, ui::Color::hex("999999"), "Helvetica"));
  root->addSubview(labelAt({10, 52}, co2));
  EXPECT_TRUE(kztest::matchesGolden(*ui::render(*root, 2), "tests/Platform/UI/Draw/golden/label.png"));
}

TEST_F(GoldenTest, ButtonWithImageAndTitle) {
  auto root = ui::View::make({0, 0, 180, 64});
  root->setBackgroundColor(ui::Color::hex("F3F6FA"));
  auto button = ui::View::make({10, 10, 160, 44});
  button->setBackgroundColor(ui::Color::hex("1094E8"));
  button->layer()->setCornerRadius(22);
  auto check = ui::Image::named("check", ui::ResourceBundle::core(), 2);
  ASSERT_TRUE(check);
  auto icon = std::make_shared<Picture>(ui::Rect{22, 9.5, 25, 25}, check);
  icon->layer()->setBorderWidth(1.5);
  icon->layer()->setBorderColor(ui::Color::white());
  icon->layer()->setCornerRadius(12.5);
  button->addSubview(icon);
  auto title = labelAt({56, 0}, words("添加设备", 16, ui::Color::white(), "PingFangSC-Semibold"));
  title->setFrame({56, (44 - title->frame().height()) / 2, title->frame().width(), title->frame().height()});
  button->addSubview(title);
  root->addSubview(button);
  EXPECT_TRUE(kztest::matchesGolden(*ui::render(*root, 2), "tests/Platform/UI/Draw/golden/button.png"));
}

TEST_F(GoldenTest, RoundedCardWithShadow) {
  auto root = ui::View::make({0, 0, 240, 130});
  root->setBackgroundColor(ui::Color::hex("E9EDF0"));
  auto card = ui::View::make({15, 12, 210, 96});
  card->setBackgroundColor(ui::Color::white());
  card->layer()->setCornerRadius(10);
  card->layer()->setShadowColor(ui::Color::black());
  card->layer()->setShadowOffset({0, 4});
  card->layer()->setShadowRadius(6);
  card->layer()->setShadowOpacity(0.25);
  card->addSubview(labelAt({16, 16}, words("客厅灯 Lamp", 15, kInk, "PingFangSC-Semibold")));
  card->addSubview(labelAt({16, 44}, words("已开启 · 亮度 80%", 12, ui::Color::hex("999999"))));
  auto dot = ui::View::make({180, 20, 10, 10});
  dot->setBackgroundColor(ui::Color::hex("4CD964"));
  dot->layer()->setCornerRadius(5);
  card->addSubview(dot);
  root->addSubview(card);
  EXPECT_TRUE(kztest::matchesGolden(*ui::render(*root, 2), "tests/Platform/UI/Draw/golden/card.png"));
}

TEST_F(GoldenTest, ItemsFadeUnderAGradientMask) {
  // Items of 8-point margins, 7 apart, under a fade over the last 30 points (white from 15 on).
  auto root = ui::View::make({0, 0, 260, 50});
  root->setBackgroundColor(ui::Color::white());
  double x = 0;
  for (const char* name : {"全部", "客厅", "主卧", "厨房", "阳台", "书房"}) {
    auto item = labelAt({0, 0}, words(name, 14, kInk));
    double w = item->frame().width() + 16;
    item->setFrame({x, 0, w, 50});  // the label lays its centred text out again in its new size
    root->addSubview(item);
    x += w + 7;
  }
  for (const auto& v : root->subviews()) {
    auto label = std::static_pointer_cast<ui::RichLabel>(v);
    auto t = label->attributedText();
    t.setAlignment(ui::TextAlignment::Center);
    label->setAttributedText(t);
  }
  auto fade = ui::View::make({230, 0, 30, 50});
  fade->setBackgroundColor(ui::Color::white());
  auto mask = ui::GradientLayer::make();
  mask->setFrame(fade->bounds());
  mask->setColors({ui::Color::clear(), ui::Color::white(), ui::Color::white()});
  mask->setLocations(std::vector<double>{0, 0.5, 1});
  mask->setStartPoint({0, 0.5});
  mask->setEndPoint({1, 0.5});
  fade->layer()->setMask(mask);
  root->addSubview(fade);
  EXPECT_TRUE(kztest::matchesGolden(*ui::render(*root, 2), "tests/Platform/UI/Draw/golden/fade.png"));
}
