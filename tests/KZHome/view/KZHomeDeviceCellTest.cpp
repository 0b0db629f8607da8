// Device rows: dot, name shortening, one switch or the grid, reuse, taps; the placeholder row.
#include "KZHomeDeviceCell.h"

#include "HomeViewFixture.h"
#include "KZSwitch.h"
#include "ui/Button.h"
#include "ui/RichLabel.h"
#include "ui/Screen.h"

namespace {

// Builds a record by hand, with one parameter per key. An empty key list gives a present but empty
// parameter list, not an absent one. The snapshot stays text here; its decoding is left to the row
// that is given the record.
std::shared_ptr<KZHomeDeviceModel> device(std::optional<std::string> name, const std::vector<std::string>& keys,
                                          std::optional<std::string> snapshot = std::nullopt) {
  auto d = std::make_shared<KZHomeDeviceModel>();
  d->deviceId = "dev-1";
  d->deviceName = std::move(name);
  d->snapshot = std::move(snapshot);
  d->status = "1";
  std::vector<std::shared_ptr<KZHomeDeviceControlParamaterModel>> parameters;
  for (auto& key : keys) {
    auto p = std::make_shared<KZHomeDeviceControlParamaterModel>();
    p->key = key;
    p->name = "开关" + key;
    parameters.push_back(p);
  }
  d->controlParameter = parameters;
  return d;
}

// Puts the calls of all kinds into one list, so a test can compare kind, tag and order at once.
class Recorder : public KZHomeDeviceCellDelegate {
 public:
  std::vector<std::string> calls;
  void deviceCellDidClickSwitchWithTag(KZHomeDeviceCell&, int64_t tag) override {
    calls.push_back("switch " + std::to_string(tag));
  }
  void deviceCellDidClickDoubleLine(KZHomeDeviceCell&) override { calls.push_back("expand"); }
  void deviceCellDidLongPressed(KZHomeDeviceCell&) override { calls.push_back("long"); }
};

class DeviceCellTest : public HomeViewFixture {
 protected:
  void SetUp() override {
    HomeViewFixture::SetUp();
    ui::Screen::main().setBounds({0, 0, 375, 812});
    cell = KZHomeDeviceCell::make();
    // 112 points fit the expanded row: its separator is expected at 111 with a height of 1. The
    // frame stays this high when a test collapses the row.
    cell->setFrame({0, 200, 375, 112});
    cell->setBackgroundColor(ui::Color::white());
    show(cell);
  }
  // Reads the hidden flag of each switch, since a reused row keeps its surplus switches and hides
  // them instead of removing them.
  std::vector<bool> shownSwitches() const {
    std::vector<bool> out;
    for (auto& s : cell->switches()) out.push_back(!s->isHidden());
    return out;
  }
  std::shared_ptr<KZHomeDeviceCell> cell;
};

TEST_F(DeviceCellTest, ThreeParametersOnA375PointScreen) {
  auto d = device("客厅灯", {"a", "b", "c"}, R"({"a": 1, "b": "1", "c": 2})");
  d->isDoubleLine = true;
  cell->setDeviceModel(d);
  ASSERT_EQ(cell->switches().size(), 3u);
  EXPECT_DOUBLE_EQ(cell->nameLabel()->frame().x(), 85);
  // The columns are spread evenly from the name's left edge at 85 to the last switch at 310: (310
  // - 85) / 2 = 112.5, so the middle one starts at 197.5. The last is 40 wide and ends at 350,
  // which leaves 25 points to the screen edge.
  const double xs[] = {85, 197.5, 310};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(cell->switches()[i]->frame().x(), xs[i]);
    EXPECT_EQ(cell->switches()[i]->tag(), int64_t(i));
    EXPECT_DOUBLE_EQ(cell->switchLabels()[i]->frame().midX(), cell->switches()[i]->frame().midX());
  }
  EXPECT_DOUBLE_EQ(cell->switches()[2]->frame().maxX(), 350);
  EXPECT_EQ(shownSwitches(), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(cell->switches()[0]->isOn());
  EXPECT_TRUE(cell->switches()[1]->isOn()) << "text that reads 1";
  EXPECT_FALSE(cell->switches()[2]->isOn()) << "2 is not on";
  EXPECT_EQ(cell->sepLine()->frame(), ui::Rect(0, 111, 375, 1));
  picture(*cell, "device-row-expanded");

  // Collapsed: no switch at all, only the expand button.
  d->isDoubleLine = false;
  // The row is given the same record again after the flag was changed, and has to lay itself out
  // anew from it.
  cell->setDeviceModel(d);
  EXPECT_EQ(shownSwitches(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(cell->switchLineBtn()->isHidden());
  // 59 + 1 makes a row of 60 points although the cell's frame is still 112 high, so the separator
  // follows the record's flag and not the frame.
  EXPECT_EQ(cell->sepLine()->frame(), ui::Rect(0, 59, 375, 1));

  // Reused for a device with one parameter: one switch at the right, the others stay hidden.
  cell->setDeviceModel(device("插座", {"power"}, R"({"power": 1})"));
  EXPECT_EQ(shownSwitches(), (std::vector<bool>{true, false, false}));
  // 310 is also where the third switch stood in the grid, so a single switch lines up with the
  // right-hand column.
  EXPECT_EQ(cell->switches()[0]->frame().x(), 375 - 65);
  EXPECT_TRUE(cell->switches()[0]->isOn());
  EXPECT_TRUE(cell->switchLineBtn()->isHidden());
  picture(*cell, "device-row-one-switch");

  // No decoded state: every switch off. No parameters: neither switch nor button.
  cell->setDeviceModel(device("插座", {"power"}, "not json"));
  // The text "not json" cannot be decoded, and the row must not keep the on state that the
  // previous device left in this switch.
  EXPECT_FALSE(cell->switches()[0]->isOn());
  cell->setDeviceModel(device("网关", {}));
  EXPECT_EQ(shownSwitches(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(cell->switchLineBtn()->isHidden());
}

TEST_F(DeviceCellTest, NamesDotAndHighlight) {
  struct Case {
    std::optional<std::string> name;
    std::string shown;
  };
  for (const auto& c : {Case{std::nullopt, "未知设备"}, Case{"", ""}, Case{"台灯", "台灯"}}) {
    cell->setDeviceModel(device(c.name, {}));
    EXPECT_EQ(cell->nameLabel()->visibleText().value_or(""), c.shown);
  }
  const std::string longName = "客厅里那盏从不关的落地灯和它旁边的那盏小夜灯以及书房的护眼台灯";
  cell->setDeviceModel(device(longName, {"a"}));
  auto shown = cell->nameLabel()->visibleText().value_or("");
  ASSERT_TRUE(shown.ends_with("..."));
  // The dots take one byte each, so size() - 3 leaves just the kept part of the name, which must
  // match the start of the full one.
  EXPECT_TRUE(longName.starts_with(shown.substr(0, shown.size() - 3))) << "cut on a character boundary";
  EXPECT_LE(cell->nameLabel()->frame().width(), 205);

  // Narrower than three characters: just "...", never a negative cut.
  EXPECT_EQ(KZHomeDeviceCell::shortenedName("落地灯落地灯", 14), "...");
  EXPECT_EQ(KZHomeDeviceCell::shortenedName("abc", 1000), "abc");

  auto d = device("台灯", {});
  d->status = "0";
  cell->setDeviceModel(d);
  // The dot's colour follows the status text: grey for "0", blue for "1". The colours are given
  // both with and without the leading # here.
  EXPECT_EQ(cell->statusView()->backgroundColor(), ui::Color::hex("#999999"));
  d->status = "1";
  d->isHighlighted = true;
  cell->setDeviceModel(d);
  EXPECT_EQ(cell->statusView()->backgroundColor(), ui::Color::hex("1094e8"));
  EXPECT_EQ(cell->backgroundColor(), ui::Color::black().withAlpha(0.2));
}

TEST_F(DeviceCellTest, SwitchAndExpandTapsGoToTheDelegate) {
  auto recorder = std::make_shared<Recorder>();
  cell->setDelegate(recorder);
  // The state holds "a" alone, so the tap below goes to a switch whose key has no value. It still
  // has to be reported, with its index 1 as the tag.
  auto d = device("客厅灯", {"a", "b"}, R"({"a": 0})");
  d->isDoubleLine = true;
  cell->setDeviceModel(d);
  ASSERT_TRUE(driver_->tap(std::static_pointer_cast<ui::View>(cell->switches()[1])));
  // Moves the manual clock on by the switch's lock time, so that the lock from the first tap
  // cannot swallow the second.
  driver_->advance(KZSwitch::kTapLockSeconds);
  ASSERT_TRUE(driver_->tap(std::static_pointer_cast<ui::View>(cell->switchLineBtn())));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"switch 1", "expand"}));
}

TEST_F(DeviceCellTest, PlaceholderRow) {
  auto placeholder = KZHomeNoDeviceCell::make();
  placeholder->setFrame({0, 0, 375, 150});
  placeholder->setBackgroundColor(ui::Color::white());
  show(placeholder);
  auto texts = driver_->visibleTexts();
  // The fixture's device cell is in the window too, so the text is searched for and the list is
  // not compared as a whole.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "空空如也，去添加设备"), texts.end());
  picture(*placeholder, "no-device-row");
}

}  // namespace
