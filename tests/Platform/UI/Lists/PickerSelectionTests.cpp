#include <gtest/gtest.h>

#include "ui/PickerSelection.h"

using ui::PickerSelection;

TEST(PickerSelection, SelectionsSurviveReloadsAndFollowTheRowCount) {
  PickerSelection p;
  p.setNumberOfComponents(2);
  EXPECT_EQ(p.selectedRow(0), -1);  // nothing loaded yet
  p.reload(0, 5);
  EXPECT_EQ(p.selectedRow(0), 0);  // rows appear: the first is selected
  EXPECT_TRUE(p.select(0, 3));
  p.reload(0, 10);
  EXPECT_EQ(p.selectedRow(0), 3);  // kept
  p.reload(0, 2);
  EXPECT_EQ(p.selectedRow(0), 1);  // clamped to the last row
  p.reload(0, 0);
  EXPECT_EQ(p.selectedRow(0), -1);
  p.reload(0, 4);
  EXPECT_EQ(p.selectedRow(0), 0);
  EXPECT_EQ(p.selectedRow(1), -1);  // the other component untouched
}

TEST(PickerSelection, OutOfRangeIsRefused) {
  PickerSelection p;
  p.setNumberOfComponents(1);
  p.reload(0, 3);
  EXPECT_FALSE(p.select(0, 3));
  EXPECT_FALSE(p.select(0, -1));
  EXPECT_FALSE(p.select(1, 0));
  EXPECT_EQ(p.selectedRow(0), 0);
  EXPECT_EQ(p.selectedRow(7), -1);
  p.reload(-1, 5);  // ignored
  p.setNumberOfComponents(-3);
  EXPECT_EQ(p.numberOfComponents(), 0);
}
