/*
 * Turns the font names that screens use into Pango fonts taken from a fontconfig configuration
 * built in memory. A name is split into a family and a weight, these become a Pango description,
 * and Pango resolves the description against one shared font map, made on first use. fontFileFor
 * runs that whole path and reports the file behind the font it ends at.
 */
#include "Text/FontPinning.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/AsciiText.h"
#include "ui/Diagnostics.h"

namespace ui::text {
namespace {

// fonts.conf, built into the library so that no installed path can go missing.
const char kFontsConf[] =
#include "FontsConf.inc"
    ;

struct Face {
  std::string family;
  PangoWeight weight = PANGO_WEIGHT_NORMAL;
};

// Case is ignored. A style that matches nothing here, such as the empty one of plain "Helvetica",
// gives the normal weight.
PangoWeight weightOf(const std::string& name) {
  const std::string style = platform::asciiLowercase(name);
  if (style == "thin" || style == "ultralight") return PANGO_WEIGHT_THIN;
  if (style == "light") return PANGO_WEIGHT_LIGHT;
  if (style == "medium") return PANGO_WEIGHT_MEDIUM;
  if (style == "semibold") return PANGO_WEIGHT_SEMIBOLD;
  if (style == "bold") return PANGO_WEIGHT_BOLD;
  if (style == "heavy" || style == "black") return PANGO_WEIGHT_HEAVY;
  return PANGO_WEIGHT_NORMAL;
}

// "PingFangSC-Semibold" is the family "PingFang SC" in weight 600, and so on; the system font is
// the phone's Chinese face.
Face faceOf(const std::string& name) {
  if (name == "System") return {"PingFang SC", PANGO_WEIGHT_NORMAL};
  if (name == "System-Bold") return {"PingFang SC", PANGO_WEIGHT_BOLD};
  // The split is at the first dash: "Helvetica-Light" gives the family "Helvetica" and the light
  // weight, and a name without a dash is all family.
  std::string family = name, style;
  if (auto dash = name.find('-'); dash != std::string::npos) {
    family = name.substr(0, dash);
    style = name.substr(dash + 1);
  }
  if (family == "PingFangSC") family = "PingFang SC";
  if (family == "AppleSDGothicNeo") family = "Apple SD Gothic Neo";
  return {family, weightOf(style)};
}

}  // namespace

PangoFontMap* pinnedFontMap() {
  // The initializer runs once even when threads race for the first call. Callers borrow the map
  // and must not unreference it.
  static PangoFontMap* map = [] {
    FcConfig* config = FcConfigCreate();
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontsConf), FcTrue))
      warn("the kit's fontconfig file did not load; text uses fontconfig's defaults");
    if (!FcConfigBuildFonts(config)) warn("fontconfig could not list the kit's fonts");
    // Null means that cairo or Pango was built without FreeType support; the platform's default
    // map then takes its place.
    PangoFontMap* fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!fontMap) fontMap = pango_cairo_font_map_new();
    // Only a fontconfig-based map can take the configuration; another kind keeps its own font
    // lookup.
    if (PANGO_IS_FC_FONT_MAP(fontMap)) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
    FcConfigDestroy(config);  // the font map holds its own reference
    return fontMap;
  }();
  return map;
}

PangoFontDescription* fontDescription(const Font& font) {
  Face face = faceOf(font.name);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, face.family.c_str());
  pango_font_description_set_weight(desc, face.weight);
  // A size that is no number or not positive shows nothing readable; keep Pango's own limits.
  double size = std::isfinite(font.pointSize) ? std::clamp(font.pointSize, 0.01, 2000.0) : 17;
  // An absolute size is in device units, which no resolution scales: 17 is stored as 17 * 1024 =
  // 17408.
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

std::string fontFileFor(const Font& font) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  PangoFontMap* map = pinnedFontMap();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* desc = fontDescription(font);
  PangoFont* loaded = pango_font_map_load_font(map, context, desc);
  // Stays empty when no font loads, when the font is not fontconfig-based or when its pattern
  // names no file.
  std::string file;
  if (loaded && PANGO_IS_FC_FONT(loaded)) {
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(loaded));  // not a new reference
    FcChar8* path = nullptr;
    if (pattern && FcPatternGetString(pattern, FC_FILE, 0, &path) == FcResultMatch)
      file = reinterpret_cast<char*>(path);
  }
  // Must come after the copy into file, because path points into the pattern that the font owns.
  if (loaded) g_object_unref(loaded);
  pango_font_description_free(desc);
  g_object_unref(context);
  return file;
}

}  // namespace ui::text
