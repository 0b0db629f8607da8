#pragma once
// The console log of the drawing code: one line on standard error for images that cannot be read
// and other refused input, so callers that simply draw nothing still leave a trace.
#include <string>

namespace ui {

void drawLog(const std::string& line);

}  // namespace ui
