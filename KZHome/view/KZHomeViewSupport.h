#pragma once
// What the home views share: the regular font at design sizes, the colour style the host stores
// under "kUserDefualts_StyleSelection", rich-text labels sized to their text, and the module's
// images.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/AttributedString.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/TextContainer.h"

namespace ui {
class Image;
class ImageView;
class RichLabel;
}  // namespace ui

namespace kzhome {

inline constexpr const char* kStyleSelectionKey = "kUserDefualts_StyleSelection";

// The regular face of the font rule at n design points (scaled and rounded up like a length).
ui::Font regularFont(double designPoints);

// The stored colour style as it stands (the number 1 when nothing is stored).
nlohmann::json styleSelection();
// Its integer value: a number, or text that reads as a whole number; nothing otherwise.
std::optional<int64_t> styleNumber();
// Its plain text form, for image names ("home_top_bg_%@"): 1 gives "1", "3" gives "3".
std::string styleText();
// Style 1 gives "FFFFFF", 2 and 3 "#1E2539", any other value nothing (callers keep their colour).
std::optional<ui::Color> styleTextColor();

// One run of text in the regular font at a design size.
ui::AttributedString text(const std::string& text, double designSize, std::optional<ui::Color> color,
                          std::optional<ui::TextAlignment> alignment = std::nullopt);

// Lays the text out in the container, gives the layout to the label and returns the text's size:
// the width of the bounding rectangle of the visible range, and its height plus its top offset
// when that offset is positive. The label's frame is left to the caller.
ui::Size showText(ui::RichLabel& label, const ui::AttributedString& text,
                  const ui::TextContainer& container = ui::TextContainer::unbounded());

// An image of the module's resource bundle; nothing when it has none of that name.
std::shared_ptr<ui::Image> image(const std::string& name);

// Shows the placeholder, then loads the image at the address into the view; an empty or bad
// address leaves the placeholder.
void setRemoteImage(const std::shared_ptr<ui::ImageView>& view, const std::optional<std::string>& address,
                    std::shared_ptr<ui::Image> placeholder = nullptr);

}  // namespace kzhome
