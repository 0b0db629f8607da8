// The headless host: frames of a window, written as numbered PNG files.
#include <gtest/gtest.h>

#include "TempRoot.h"
#include "ui/HeadlessHost.h"
#include "ui/Window.h"

TEST(HeadlessHostTest, WritesNumberedFramesOfTheWindow) {
  kztest::TempDir dir;
  auto window = ui::Window::make({0, 0, 30, 20});
  window->setBackgroundColor(ui::Color::rgb(0, 0, 1));
  // Two pixels to the point, so 30 points across become 60 pixels.
  ui::HeadlessHost host(window, 2);
  auto frame = host.frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pixelWidth(), 60);
  // Pixels hold blue first, so pure blue is 255, 0, 0.
  EXPECT_EQ(frame->pixelAt(10, 10), (ui::Image::Pixel{255, 0, 0, 255}));
  // The folder does not exist yet; writing the first frame creates it.
  auto first = host.writeNextFrame(dir.path() / "frames");
  auto second = host.writeNextFrame(dir.path() / "frames");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), "frame-0001.png");
  EXPECT_EQ(second->filename(), "frame-0002.png");
  EXPECT_TRUE(ui::Image::contentsOfFile(*second));
  // The earlier frame() call wrote no file and is not counted.
  EXPECT_EQ(host.framesWritten(), 2u);
}
