#pragma once
// What the binding screens share in drawing and telling the user: design points, the font rule,
// text notices, rich-text labels sized to their text, the one-point placeholder image, the
// phone's current Wi-Fi name and the way into the system's Wi-Fi settings.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/RichLabel.h"
#include "ui/TextContainer.h"

namespace ui {
class Image;
class ResourceBundle;
class ImageView;
class View;
class ViewController;
}  // namespace ui

namespace kzbind {

// n design points: ceil(screen width / 375 * n), read afresh at every use.
double D(double n);
// The regular face of the font rule at n design points.
ui::Font regularFont(double designPoints);

// The library's own "KZResource.bundle" and an image read from it by name.
const ui::ResourceBundle& resourceBundle();
std::shared_ptr<ui::Image> bundleImage(const std::string& name);

// A text notice on the view (the screen's navigation-controller view, else the root view),
// hidden after `seconds`; at the bottom of the screen for notices about the user's input.
void showNotice(const std::shared_ptr<ui::View>& view, const std::string& text, double seconds = 1,
                bool atBottom = false);
// The view notices of a screen go on: its navigation controller's view, else its own.
std::shared_ptr<ui::View> noticeView(ui::ViewController& screen);

// A rich-text label laid out in the container, sized to its text: the width of the laid-out
// text's rectangle and its height plus its y origin when that origin is positive.
std::shared_ptr<ui::RichLabel> sizedLabel(const std::string& text, const ui::Font& font, const ui::Color& color,
                                          const ui::TextContainer& container,
                                          std::optional<ui::TextAlignment> alignment = std::nullopt);

// A one-point image of the colour (placeholders of remote pictures).
std::shared_ptr<ui::Image> onePointImage(const ui::Color& color);

// A picture from a URL into the image view, the placeholder until it arrives (and when the URL
// is absent or fails).
void setRemoteImage(const std::shared_ptr<ui::ImageView>& view, const std::optional<std::string>& url,
                    std::shared_ptr<ui::Image> placeholder);

// An unbounded text container whose rows are placed by the kit's line-position modifier for the
// font, as the binding screens lay out their one-line labels.
ui::TextContainer lineModifiedContainer(const ui::Font& font);

// A value of a device's JSON object as text (numbers as they are written), or none.
std::optional<std::string> jsonText(const nlohmann::json& object, const char* key);

// A one-point line of the screens' separator colour "E8E8E8".
std::shared_ptr<ui::View> separatorLine(ui::Rect frame);

// The name of the Wi-Fi network the phone is on, or none.
std::optional<std::string> currentWifiName();

// Opens the system Wi-Fi settings when the application can: "App-Prefs:root=WIFI" on system
// version 10 and later, "prefs:root=WIFI" before; nothing when it cannot open the first.
void openWifiSettings();

}  // namespace kzbind
