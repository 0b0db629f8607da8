/*
 * Replaces the shared debug option as a whole: enabling fills four colours, disabling installs a
 * default-constructed option.
 */
#include "KZTextDebugSwitcher.h"

#include "ui/TextLayout.h"

void KZTextDebugSwitcher::setDebugEnable(bool enable) {
  ui::TextDebugOption option;
  if (enable) {
    option.baselineColor = ui::Color::rgb(1, 0, 0);
    option.frameBorderColor = ui::Color::rgb(1, 0, 0);
    option.lineFillColor = ui::Color::rgb(0, 0.463, 1, 0.18);
    option.glyphBorderColor = ui::Color::rgb(1, 0.524, 0, 0.2);
  }
  ui::TextDebugOption::setShared(option);
}
