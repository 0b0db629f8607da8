#pragma once
// Turns the rich-text layout's shared debug drawing on (baselines, frames, line fills and glyph
// boxes in fixed colours) or off, for host applications checking their text layout.
class KZTextDebugSwitcher {
 public:
  static void setDebugEnable(bool enable);
};
