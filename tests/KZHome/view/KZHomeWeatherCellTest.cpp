// The weather cell: placeholders, values as they come, the badge, the detector button, two taps.
#include "KZHomeWeatherCell.h"

#include <algorithm>

#include "HomeViewFixture.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/RichLabel.h"
#include "ui/Screen.h"

namespace {

// The list sizes give the number of taps and the entries give the senders.
class TapRecorder : public KZHomeWeatherCellDelegate {
 public:
  std::vector<std::shared_ptr<ui::View>> locations, buys;
  void homeWeatherCellDidClickLocation(const std::shared_ptr<ui::View>& v) override { locations.push_back(v); }
  void homeWeatherCellDidClickBuyBtn(const std::shared_ptr<ui::View>& v) override { buys.push_back(v); }
};

class WeatherCellTest : public HomeViewFixture {
 protected:
  // The cell is shown unconfigured; each test calls setWelcome() itself.
  void SetUp() override {
    HomeViewFixture::SetUp();
    cell = KZHomeWeatherCell::make();
    cell->setFrame({0, 100, 375, ui::S(KZHomeWeatherCell::kHeight)});
    show(cell);
  }
  // Collects the text of direct subviews that are not hidden, in subview order. A hidden detector
  // button therefore drops out of the list.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& v : cell->subviews())
      if (auto t = v->visibleText(); t && !v->isHidden()) out.push_back(*t);
    return out;
  }
  // Matches a label's whole text, so "35" is not found inside a longer value.
  bool shows(const std::string& text) const {
    auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  std::shared_ptr<KZHomeWeatherCell> cell;
};

// Missing strings and null models are both valid input, and each value gets a placeholder of its
// own.
TEST_F(WeatherCellTest, EmptyConfigurationShowsPlaceholders) {
  cell->setWelcome(std::nullopt, nullptr, nullptr, std::nullopt);
  for (const char* text :
       {"您好！", "未知位置", "室外", "-/-℃", "PM2.5", "空气 -/-", "室内", "甲醛", "湿度", "CO2", "检测仪"})
    EXPECT_TRUE(shows(text)) << text;
  auto all = texts();
  // The count compares whole texts, so "-/-℃" and "空气 -/-" are not among the six.
  EXPECT_EQ(std::count(all.begin(), all.end(), std::string("-/-")), 6) << "PM2.5 twice, text, CH2O, humidity, CO2";
  // Without an indoor model the badge collapses to zero width.
  EXPECT_EQ(cell->innerTextLabel()->frame().width(), 0) << "no badge";
  EXPECT_FALSE(cell->buyBtn()->isHidden());
  EXPECT_EQ(cell->textColor(), ui::Color::hex("FFFFFF")) << "no stored style looks like style 1";
  EXPECT_EQ(cell->bgView()->backgroundColor(), ui::Color::hex("7d7d7d"));
  EXPECT_TRUE(cell->bgImage()->image());
  picture(*cell, "weather-empty");
}

TEST_F(WeatherCellTest, ValuesAsTheyCome) {
  auto inner = std::make_shared<KZHomeInnerWeatherModel>();
  // Zero is chosen because a check for a non-zero value would mistake it for a missing temperature
  // and keep the detector button.
  inner->temperature = 0;
  inner->humidity = 45;
  // Indoor numbers are shown without padding: 23.5 keeps its decimal and 45 gets none. The outdoor
  // values are already strings.
  inner->pm2dot5 = 23.5;
  inner->text = "";
  auto out = std::make_shared<KZHomeOutWeatherModel>();
  out->temp = "18";
  out->airText = "良";
  out->pm25 = "35";
  out->text = "多云转晴，午后有阵雨";
  cell->setWelcome("晚上好", inner, out, "广州市天河区珠江新城");
  for (const char* text :
       {"晚上好", "广州市天河区珠江新城", "18℃", "0℃", "空气 良", "35", "45", "23.5", "宜居", "多云转晴，午后有阵雨"})
    EXPECT_TRUE(shows(text)) << text;
  EXPECT_TRUE(cell->buyBtn()->isHidden()) << "a temperature of 0 is a temperature";
  EXPECT_GT(cell->innerTextLabel()->frame().width(), 0) << "an empty indoor text still shows the badge";
  auto place = cell->locationLabel()->frame();
  // The arrow follows the place name, so its position depends on the width of the text.
  EXPECT_DOUBLE_EQ(cell->locationArrow()->frame().x(), place.maxX() + 3);
  // A long outdoor text grows to the left; the icon stays left of the centre line.
  EXPECT_DOUBLE_EQ(cell->outTextLabel()->frame().maxX(), (375 - 1) / 2.0 - 30);
  // The centre line is at 187, so the text ends at 157. The icon runs from 129 to 157 and shares
  // that right edge; 28 high and 35 above the text's top, it leaves a gap of 7.
  EXPECT_EQ(cell->outIcon()->frame(), ui::Rect((375 - 1) / 2.0 - 58, cell->outTextLabel()->frame().y() - 35, 28, 28));
  picture(*cell, "weather-values");

  setStyle("3");
  // The new style takes effect with this call, which also clears the values set before.
  cell->setWelcome(std::nullopt, nullptr, nullptr, std::nullopt);
  EXPECT_EQ(cell->textColor(), ui::Color::hex("#1E2539"));
  EXPECT_EQ(cell->bgView()->backgroundColor(), ui::Color::hex("e9edf0"));
  EXPECT_TRUE(cell->bgImage()->image());
  picture(*cell, "weather-style-3");
}

// Each tap must reach its own callback once, with the tapped view as sender.
TEST_F(WeatherCellTest, TapsOnThePlaceAndTheDetectorButton) {
  cell->setWelcome(std::nullopt, nullptr, nullptr, "杭州市");
  auto recorder = std::make_shared<TapRecorder>();
  cell->setDelegate(recorder);
  ASSERT_TRUE(driver_->tap(cell->locationLabel()));
  ASSERT_TRUE(driver_->tap(std::static_pointer_cast<ui::View>(cell->buyBtn())));
  // The size is asserted first because the next line indexes the list.
  ASSERT_EQ(recorder->locations.size(), 1u);
  EXPECT_EQ(recorder->locations[0], cell->locationLabel());
  ASSERT_EQ(recorder->buys.size(), 1u);
  EXPECT_EQ(recorder->buys[0], cell->buyBtn());
}

}  // namespace
