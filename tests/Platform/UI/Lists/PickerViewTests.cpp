/*
 * Drives a two-wheel PickerView in a test window by direct calls, by simulated finger drags and
 * through the UI driver. Wheels is both data source and delegate: the picker asks it for row
 * counts and row views and reports the user's choices back to it. The tests change its counts,
 * reload, and compare the picker's selection with the choices written down. Selection by code must
 * leave that record empty; drags and driver picks must fill it.
 */
#include <gtest/gtest.h>

#include <set>

#include "UITestWindow.h"
#include "ui/Label.h"
#include "ui/PickerView.h"
#include "ui/testing/PickerDriving.h"
#include "ui/testing/UiDriver.h"

using ui::PickerView;

namespace {

class Wheels : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
 public:
  // Row count of each component, indexed by component. The second starts at 0 to cover an empty
  // wheel; after changing the counts a test must reload the picker.
  std::vector<int64_t> rows{10, 0};
  int made = 0;
  std::vector<std::pair<int64_t, int64_t>> selections;  // (row, component)
  std::set<ui::View*> views;

  int64_t numberOfComponents(PickerView&) override { return static_cast<int64_t>(rows.size()); }
  int64_t numberOfRowsInComponent(PickerView&, int64_t c) override { return rows[c]; }
  std::optional<double> rowHeightForComponent(PickerView&, int64_t) override { return 30; }
  std::shared_ptr<ui::View> viewForRow(PickerView&, int64_t row, int64_t component,
                                       const std::shared_ptr<ui::View>&) override {
    ++made;
    auto label = ui::Label::make();
    label->setText(std::to_string(component) + ":" + std::to_string(row));
    views.insert(label.get());
    return label;
  }
  void didSelectRow(PickerView&, int64_t row, int64_t component) override { selections.emplace_back(row, component); }
};

class PickerViewTest : public UITestWindow {
 protected:
  void SetUp() override {
    UITestWindow::SetUp();
    picker = PickerView::make({0, 300, 375, 210});
    picker->setDataSource(wheels);
    picker->setDelegate(wheels);
    window->addSubview(picker);
    layout();
  }
  std::shared_ptr<PickerView> picker;
  std::shared_ptr<Wheels> wheels = std::make_shared<Wheels>();
};

TEST_F(PickerViewTest, SelectionsStartAtTheFirstRowOrMinusOneAndSurviveReloads) {
  EXPECT_EQ(picker->numberOfComponents(), 2);
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
  EXPECT_EQ(picker->selectedRowInComponent(1), -1);  // no rows
  picker->selectRow(7, 0, false);
  // Component 0 shrinks from 10 rows to 5 while row 7 is selected, so its selection falls back to
  // the last row, 4. Component 1 goes from no rows to 3 and selects its first.
  wheels->rows = {5, 3};
  picker->reloadAllComponents();
  EXPECT_EQ(picker->selectedRowInComponent(0), 4);  // kept in range
  EXPECT_EQ(picker->selectedRowInComponent(1), 0);
  picker->selectRow(3, 1, false);  // out of range: refused
  EXPECT_EQ(picker->selectedRowInComponent(1), 0);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(wheels->selections.empty());  // selection by code tells no one
}

TEST_F(PickerViewTest, EveryReloadAsksForFreshRowViews) {
  // Holding the old view keeps its address in use, so the later inequality cannot fail because a
  // new label was allocated at the same place.
  auto shown = picker->viewForRow(0, 0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->visibleText(), "0:0");
  EXPECT_EQ(shown->frame().height(), 30);
  int before = wheels->made;
  picker->reloadComponent(0);
  EXPECT_GT(wheels->made, before);
  EXPECT_NE(picker->viewForRow(0, 0), shown);
  EXPECT_EQ(shown->superview(), nullptr);        // the old one left the wheel
  // Row 9 lies 9 * 30 = 270 points below the selected row 0, more than the picker's whole height
  // of 210.
  EXPECT_EQ(picker->viewForRow(9, 0), nullptr);  // out of sight
}

TEST_F(PickerViewTest, DraggingAWheelSettlesOnTheNearestRowAndTellsTheDelegate) {
  ui::Rect wheel = picker->frameOfComponent(0);
  // The wheel's frame is relative to the picker, whose top is at 300 in the window, while touches
  // take window coordinates. The picker's left edge is at 0, so x needs no shift.
  ui::Point middle{wheel.midX(), 300 + wheel.midY()};
  // Up by 2.4 rows: the wheel settles two rows on.
  dragAndHold(middle, {middle.x, middle.y - 72}, 8);
  EXPECT_EQ(picker->selectedRowInComponent(0), 2);
  EXPECT_EQ(wheels->selections, (std::vector<std::pair<int64_t, int64_t>>{{2, 0}}));
  EXPECT_DOUBLE_EQ(picker->viewForRow(2, 0)->frame().midY(), wheel.height() / 2);
  // Far past the end: the last row.
  dragAndHold(middle, {middle.x, middle.y - 600}, 8);
  EXPECT_EQ(picker->selectedRowInComponent(0), 9);
}

TEST_F(PickerViewTest, TheDriverPicksARowAsAUserWould) {
  ui::testing::UiDriver driver(window);
  EXPECT_TRUE(ui::testing::pickRow(driver, *picker, 6, 0));
  EXPECT_EQ(wheels->selections, (std::vector<std::pair<int64_t, int64_t>>{{6, 0}}));
  EXPECT_TRUE(ui::testing::pickRow(driver, *picker, 1, 0));  // back up
  EXPECT_EQ(picker->selectedRowInComponent(0), 1);
  EXPECT_FALSE(ui::testing::pickRow(driver, *picker, 10, 0));  // no such row
  EXPECT_FALSE(ui::testing::pickRow(driver, *picker, 0, 1));   // an empty wheel
}

}  // namespace
