// The three settings cells: their cards, labels and switch places, and the text-field row that
// follows only its own field.
#include <gtest/gtest.h>

#include "Golden.h"
#include "KZSettingCell.h"
#include "KZSettingSwichCell.h"
#include "KZTextFieldCell.h"
#include "RectNear.h"
#include "ScreenFixture.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/TextEngine.h"
#include "ui/testing/UiDriver.h"

namespace {

// The driver is made on the window once the base set-up has run, and the tests reach the cells
// either directly or through taps and typing on that driver.
class SettingCellsTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    driver = std::make_unique<ui::testing::UiDriver>(window);
  }
  // Members are destroyed in reverse order, so the driver goes before the clock it runs on.
  platform::ManualClockGuard clock;
  std::unique_ptr<ui::testing::UiDriver> driver;
};

TEST_F(SettingCellsTest, SwitchCellPlacesItsCardNameAndSwitch) {
  auto cell = KZSettingSwichCell::make("switch");
  cell->setFrame({0, 0, 375, 80});
  cell->layoutIfNeeded();
  // The card stands 5 points in from the sides and 2.5 from the top and bottom: 375 - 10 = 365 and
  // 80 - 5 = 75.
  EXPECT_EQ(cell->backView()->frame(), (ui::Rect{5, 2.5, 365, 75}));
  EXPECT_DOUBLE_EQ(cell->backView()->layer()->cornerRadius(), 10);
  // The name takes half the cell's width, 375 / 2 = 187.5, and its full height.
  EXPECT_EQ(cell->deviceNameLabel()->frame(), (ui::Rect{20, 0, 187.5, 80}));
  EXPECT_EQ(cell->deviceNameLabel()->textColor(), ui::Color::hex("#666666"));
  EXPECT_EQ(cell->deviceNameLabel()->font(), ui::Font::systemFont(16));
  auto s = cell->deviceSwitch();
  EXPECT_FALSE(s->isOn());
  EXPECT_EQ(s->inactiveColor, ui::Color::hex("#e6e6e6"));
  // (35, 20) from (10, 10, 35, 20); x = 365 - 35 - 30, y = (75 - 20) / 2.
  EXPECT_EQ(s->frame(), (ui::Rect{300, 27.5, 35, 20}));
  EXPECT_FALSE(cell->deviceInfoLabel);
}

TEST_F(SettingCellsTest, SettingCellLaysOutOnlyItsCardUntilGivenASwitch) {
  auto cell = KZSettingCell::make();
  cell->setFrame({0, 0, 375, 80});
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->backView()->frame(), (ui::Rect{5, 2.5, 365, 75}));
  // The right label starts at the middle of the cell and ends at 187.5 + 157.5 = 345, 30 points
  // short of the cell's edge.
  EXPECT_EQ(cell->rightLabel()->frame(), (ui::Rect{187.5, 0, 157.5, 80}));
  EXPECT_EQ(cell->rightLabel()->textAlignment(), ui::TextAlignment::Right);
  EXPECT_EQ(cell->rightLabel()->font(), ui::Font::systemFont(14));
  EXPECT_FALSE(cell->deviceSwitch);
  cell->deviceSwitch = KZSwitch::make({0, 0, 40, 20});
  cell->contentView()->addSubview(cell->deviceSwitch);
  // The first layout pass ran without a switch, so the cell must be marked again or layoutIfNeeded
  // would have nothing to do.
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  // Only the origin given to the switch changes, its size stays: x = 365 - 40 - 30 = 295 and y =
  // (75 - 20) / 2 = 27.5, both reckoned from the card's size.
  EXPECT_EQ(cell->deviceSwitch->frame(), (ui::Rect{295, 27.5, 40, 20}));
}

TEST_F(SettingCellsTest, TextFieldCellTitleIsOneCentredLabelOrNone) {
  // Fixed metrics make the title's measured size the same on every machine; the frame check below
  // depends on it.
  ui::ScopedTextEngine fixed(ui::TextEngine::fixedMetrics());
  auto cell = KZTextFieldCell::make();
  EXPECT_EQ(cell->sep()->frame(), (ui::Rect{100, 12, 1, 46}));
  EXPECT_EQ(cell->sep()->backgroundColor(), ui::Color::hex("E8E8E8"));
  // The field starts 12 points after the separator (100 + 1 + 12 = 113) and is 210 wide, so it
  // ends at 323.
  EXPECT_EQ(cell->textField()->frame(), (ui::Rect{113, 12, 375 - 101 - 24 - 40, 46}));
  EXPECT_EQ(cell->textField()->attributedPlaceholder()->string(), "自定义名称");
  cell->setTitle("");
  EXPECT_FALSE(cell->titleLabel());
  cell->setTitle("名称");
  // A second title must take the place of the first label, not add another over it; the count of
  // direct subviews below shows this.
  cell->setTitle("设备名称");
  size_t labels = 0;
  for (auto& v : cell->subviews())
    if (std::dynamic_pointer_cast<ui::RichLabel>(v)) ++labels;
  EXPECT_EQ(labels, 1u);
  // Four CJK characters of 14 points: 56 wide, 14 high, centred left of the separator's edge (101).
  EXPECT_TRUE(rectNear(cell->titleLabel()->frame(), {(101 - 56) / 2.0, (70 - 14) / 2.0, 56, 14}));
  cell->setTitle("");
  EXPECT_FALSE(cell->titleLabel());
}

TEST_F(SettingCellsTest, NowTextFollowsOnlyItsOwnFieldAndEditingObeysEditable) {
  auto controller = std::make_shared<ui::ViewController>();
  window->setRootViewController(controller);
  auto a = KZTextFieldCell::make();
  auto b = KZTextFieldCell::make();
  // Both cells come from make() with the same frame. Moving b down keeps a tap on its field from
  // landing on a.
  b->setFrame({0, 100, 375, 70});
  controller->view()->addSubview(a);
  controller->view()->addSubview(b);
  a->setNowText("客厅");
  EXPECT_EQ(a->textField()->text(), "客厅");
  ASSERT_TRUE(driver->tap(b->textField()));
  EXPECT_TRUE(b->textField()->isFirstResponder());
  ASSERT_TRUE(driver->type("灯"));
  EXPECT_EQ(b->nowText(), "灯");
  // Both cells listen for text changes, so each must take only those sent by its own field, or
  // typing in b would overwrite a's text.
  EXPECT_EQ(a->nowText(), "客厅");
  // Return resigns the field.
  ASSERT_TRUE(driver->pressReturn());
  EXPECT_FALSE(b->textField()->isFirstResponder());

  a->setEditable(false);
  // The tap is still delivered and reports true; what a cell that is not editable refuses is the
  // focus.
  ASSERT_TRUE(driver->tap(a->textField()));
  EXPECT_FALSE(a->textField()->isFirstResponder());
  a->setEditable(true);
  // The flag works both ways: true gives the field the focus, false takes it away.
  a->beginEditing(true);
  EXPECT_TRUE(a->textField()->isFirstResponder());
  a->beginEditing(false);
  EXPECT_FALSE(a->textField()->isFirstResponder());
}

TEST_F(SettingCellsTest, DestroyedCellStopsObserving) {
  std::shared_ptr<ui::TextField> field;
  std::weak_ptr<KZTextFieldCell> weak;
  {
    auto cell = KZTextFieldCell::make();
    // The test keeps the field strongly and the cell only weakly, so that the field lives on when
    // the block ends.
    field = cell->textField();
    weak = cell;
  }
  // Expiry shows that nothing, the field included, holds a strong reference to the cell.
  EXPECT_TRUE(weak.expired());
  // A change of the field that outlived its cell reaches no observer of the cell (the sanitiser
  // would see a write into the freed cell).
  field->setText("x");
  // Posting by hand, with the field as sender, makes sure a notification goes out whatever setText
  // does.
  platform::NotificationCenter::defaultCenter().post(ui::kTextFieldTextDidChangeNotification, field.get());
}

}  // namespace

namespace {

TEST_F(SettingCellsTest, PictureOfTheThreeRows) {
  auto host = ui::View::make({0, 0, 375, 80 + 80 + ui::S(70)});
  host->setBackgroundColor(ui::Color::hex("F2F2F2"));
  auto switchRow = KZSettingSwichCell::make();
  switchRow->setFrame({0, 0, 375, 80});
  switchRow->deviceNameLabel()->setText("夜间模式");
  // Switched without animation, so the picture shows the final look and not a frame on the way to
  // it.
  switchRow->deviceSwitch()->setOn(true, false);
  auto textRow = KZSettingCell::make();
  textRow->setFrame({0, 80, 375, 80});
  textRow->leftLabel()->setText("固件版本");
  textRow->rightLabel()->setText("V1.0.3");
  auto nameRow = KZTextFieldCell::make();
  nameRow->setFrame({0, 160, 375, ui::S(70)});
  nameRow->setTitle("设备名称");
  nameRow->setNowText("客厅的灯");
  // The list holds the rows by their common base type. Each is laid out after its texts are set
  // and before rendering, so the picture has final frames.
  for (auto& row : std::vector<std::shared_ptr<ui::View>>{switchRow, textRow, nameRow}) {
    host->addSubview(row);
    row->layoutIfNeeded();
  }
  auto picture = ui::render(*host, 2);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(kztest::matchesGolden(*picture, "tests/KZCoreSDK/KZBase/KZUIBase/View/golden/setting-cells.png"));
}

}  // namespace
