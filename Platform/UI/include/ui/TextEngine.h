#pragma once
// What lays text out into lines, measures it and draws it. Two engines: Pango (real fonts,
// shaping, CJK through the kit's pinned fontconfig file) and FixedMetrics (made-up, exact advances
// for unit tests: see below). TextLayout uses the current engine, Pango unless set otherwise.
#include <memory>
#include <vector>

#include "ui/AttributedString.h"
#include "ui/Geometry.h"

namespace ui {

class Canvas;

class TextEngine {
 public:
  // A line before it is placed: the characters it holds, its extent and where each character
  // boundary lies from its start.
  struct Line {
    TextRange range;
    double width = 0;
    double ascent = 0;
    double descent = 0;
    std::vector<double> caretOffsets;  // range.length + 1 values
    std::shared_ptr<const void> handle;
  };

  virtual ~TextEngine() = default;
  // Lines no wider than maxWidth (TextContainer::kUnbounded: no limit), breaking between words
  // where it can and between characters where it must; a paragraph separator ends a line and
  // belongs to it. Empty text has no lines.
  virtual std::vector<Line> breakLines(const AttributedString& text, double maxWidth) = 0;
  // The line of the range's characters cut so that they and the token after them fit maxWidth;
  // the line's range is the range as given, its caret offsets past the kept characters lie at
  // the token's start.
  virtual Line truncatedLine(const AttributedString& text, TextRange range, const AttributedString& token,
                             double maxWidth) = 0;
  // Draws a line made by this engine (its handle) with its baseline's left end at the point.
  virtual void drawLine(Canvas& canvas, const std::shared_ptr<const void>& handle, Point baselineOrigin) = 0;

  static std::shared_ptr<TextEngine> current();
  static void setCurrent(std::shared_ptr<TextEngine> engine);  // nullptr restores Pango
  static std::shared_ptr<TextEngine> pango();
  // Deterministic metrics for tests. A font of size s gives each character the advance 0.5 s
  // below U+0800 (Latin, Greek, Cyrillic...) and 1.0 s from U+0800 on (CJK...), line breaks and
  // tabs 0; the ascent is 0.8 s and the descent 0.2 s, moved up by a baseline offset. Lines
  // break after the last space that fits, else before the character that does not; spaces that
  // end a wrapped line take no width. It draws
  // each visible character as a box of its colour, so pictures do not depend on fonts either.
  static std::shared_ptr<TextEngine> fixedMetrics();
};

// Installs an engine for the life of the object (tests).
class ScopedTextEngine {
 public:
  explicit ScopedTextEngine(std::shared_ptr<TextEngine> engine) : previous_(TextEngine::current()) {
    TextEngine::setCurrent(std::move(engine));
  }
  ~ScopedTextEngine() { TextEngine::setCurrent(previous_); }
  ScopedTextEngine(const ScopedTextEngine&) = delete;
  ScopedTextEngine& operator=(const ScopedTextEngine&) = delete;

 private:
  std::shared_ptr<TextEngine> previous_;
};

}  // namespace ui
