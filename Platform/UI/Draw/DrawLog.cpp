/*
 * Prefixes each line with "ui: " and writes it to stderr.
 */
#include "Draw/DrawLog.h"

#include <cstdio>

namespace ui {

void drawLog(const std::string& line) { std::fprintf(stderr, "ui: %s\n", line.c_str()); }

}  // namespace ui
