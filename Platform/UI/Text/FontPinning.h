#pragma once
// The kit's fonts: a private fontconfig configuration made from the fonts.conf shipped in the
// library, and the Pango font map over it. Faces are named as the screens name them
// ("PingFangSC-Semibold", "Helvetica-Light", "System"...).
#include <pango/pango.h>

#include <string>

#include "ui/Font.h"

namespace ui::text {

// The font map over the pinned configuration, made once for the process.
PangoFontMap* pinnedFontMap();
// A description of the font for Pango (size in points, which the text engine's contexts take as
// user units); the caller frees it.
PangoFontDescription* fontDescription(const Font& font);
// The file that the pinned configuration picks for the font (for tests and diagnostics).
std::string fontFileFor(const Font& font);

}  // namespace ui::text
