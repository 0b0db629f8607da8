/*
 * Holds the text engine that new layouts use, which is the Pango one until another is set. Access
 * to it goes through a mutex, and callers get their own shared_ptr, so replacing the engine does
 * not pull it away from work in progress.
 */
#include "ui/TextEngine.h"

#include <mutex>

#include "Text/Engines.h"

namespace ui {
namespace {

std::mutex& currentMutex() {
  // Allocated and not freed, so it stays usable while other statics are destroyed at exit.
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<TextEngine>& currentEngine() {
  static auto* engine = new std::shared_ptr<TextEngine>();
  return *engine;
}

}  // namespace

std::shared_ptr<TextEngine> TextEngine::pango() {
  static auto* engine = new std::shared_ptr<TextEngine>(text::makePangoEngine());
  return *engine;
}

std::shared_ptr<TextEngine> TextEngine::fixedMetrics() {
  static auto* engine = new std::shared_ptr<TextEngine>(text::makeFixedMetricsEngine());
  return *engine;
}

std::shared_ptr<TextEngine> TextEngine::current() {
  std::lock_guard lock(currentMutex());
  if (!currentEngine()) currentEngine() = pango();
  return currentEngine();
}

void TextEngine::setCurrent(std::shared_ptr<TextEngine> engine) {
  std::lock_guard lock(currentMutex());
  // Null brings back the Pango engine.
  currentEngine() = engine ? std::move(engine) : pango();
}

}  // namespace ui
