/*
 * Lays out a window, renders it to an image and saves it as numbered PNG files. Without a window
 * of its own, the host asks for the key window again at each frame, so the target can change
 * between calls. Layout runs before rendering so the picture shows current positions.
 */
#include "ui/HeadlessHost.h"

#include <cstdio>

#include "ui/Render.h"
#include "ui/Window.h"

namespace fs = std::filesystem;

namespace ui {

HeadlessHost::HeadlessHost(std::shared_ptr<Window> window, double scale) : window_(std::move(window)), scale_(scale) {}

std::shared_ptr<Window> HeadlessHost::window() const { return window_ ? window_ : Window::keyWindow(); }

std::shared_ptr<Image> HeadlessHost::frame() {
  auto w = window();
  if (!w) return nullptr;
  w->layoutIfNeeded();
  return render(*w, scale_);
}

bool HeadlessHost::writeFrame(const fs::path& file) {
  auto image = frame();
  return image && image->writePNG(file);
}

std::optional<fs::path> HeadlessHost::writeNextFrame(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04zu.png", written_ + 1);
  fs::path file = folder / name;
  if (!writeFrame(file)) return std::nullopt;
  // Counted only after a successful write, so a failed frame's number is used again and the
  // sequence has no gaps.
  ++written_;
  return file;
}

}  // namespace ui
