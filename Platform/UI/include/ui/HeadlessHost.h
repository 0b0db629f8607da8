#pragma once
// Shows a window without a display: each frame is the window's tree laid out and rendered into a
// picture, which can be written as PNG (one file, or numbered frames in a folder). For tests and
// hosts that record what the screens look like.
#include <filesystem>
#include <memory>
#include <optional>

#include "ui/Image.h"

namespace ui {

class Window;

class HeadlessHost {
 public:
  // The window at the scale (0: the main screen's scale); the application's key window when none
  // is given (looked up at each frame).
  explicit HeadlessHost(std::shared_ptr<Window> window = nullptr, double scale = 0);

  // The window as it is now; nothing when there is no window.
  std::shared_ptr<Image> frame();
  bool writeFrame(const std::filesystem::path& file);
  // Writes "frame-0001.png", "frame-0002.png"... into the folder (made when missing); the path
  // written, or nothing.
  std::optional<std::filesystem::path> writeNextFrame(const std::filesystem::path& folder);
  size_t framesWritten() const { return written_; }

 private:
  std::shared_ptr<Window> window() const;
  std::shared_ptr<Window> window_;
  double scale_;
  size_t written_ = 0;
};

}  // namespace ui
