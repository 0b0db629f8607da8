/*
 * Prepares a fixed screen, a window without a stored style selection and a driver for the view
 * tests. The screen gets its size before the base SetUp runs, and the driver is made after it
 * because it needs the window. TearDown drops the driver before the base class cleans up, then
 * reloads the screen's own values.
 */
#include "HomeViewFixture.h"

#include <filesystem>

#include "KZHomeViewSupport.h"
#include "platform/UserDefaults.h"
#include "ui/Render.h"
#include "ui/Screen.h"

void HomeViewFixture::SetUp() {
  ui::Screen::main().setBounds({0, 0, 375, 812});
  ui::Screen::main().setScale(2);
  ScreenFixture::SetUp();
  setStyle(std::nullopt);
  driver_ = std::make_unique<ui::testing::UiDriver>(window);
}

void HomeViewFixture::TearDown() {
  driver_.reset();
  setStyle(std::nullopt);
  ScreenFixture::TearDown();
  ui::Screen::main().reload();
}

void HomeViewFixture::show(const std::shared_ptr<ui::View>& view) {
  window->addSubview(view);
  driver_->runPending();
}

std::string HomeViewFixture::picture(ui::View& view, const std::string& name) {
  auto dir = std::filesystem::path(KZ_BINARY_DIR) / "pictures" / "home";
  std::filesystem::create_directories(dir);
  auto path = dir / (name + ".png");
  ui::renderPNG(view, path, 2);
  return path.string();
}

// Without a style the key is removed, not stored as null, so readers find no selection at all.
void HomeViewFixture::setStyle(std::optional<nlohmann::json> style) {
  if (style)
    platform::UserDefaults::standard().set(kzhome::kStyleSelectionKey, *style);
  else
    platform::UserDefaults::standard().remove(kzhome::kStyleSelectionKey);
}
