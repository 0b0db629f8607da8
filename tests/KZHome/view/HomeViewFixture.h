#pragma once
// A key window of 375 x 812 points on the manual clock, private user defaults, and a driver that
// taps; pictures of the views go to <build>/pictures/home for a person to look at.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ScreenFixture.h"
#include "TempRoot.h"
#include "platform/Clock.h"
#include "ui/testing/UiDriver.h"

class HomeViewFixture : public ScreenFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts the view into the window at its frame's origin.
  void show(const std::shared_ptr<ui::View>& view);
  // Writes the view's picture (scale 2) and returns its path.
  std::string picture(ui::View& view, const std::string& name);
  void setStyle(std::optional<nlohmann::json> style);

  kztest::TempRoot root_;
  platform::ManualClockGuard clock_;
  std::unique_ptr<ui::testing::UiDriver> driver_;
};
