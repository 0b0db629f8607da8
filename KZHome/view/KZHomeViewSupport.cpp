/*
 * Turns one stored setting into the number, text and colour that the views style themselves by,
 * and wraps text layout and image loading for them. The style functions read the setting anew on
 * each call and keep no copy, so a changed style shows once a view asks again.
 */
#include "KZHomeViewSupport.h"

#include <charconv>

#include "platform/UserDefaults.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/RemoteImage.h"
#include "ui/ResourceBundle.h"
#include "ui/RichLabel.h"
#include "ui/Screen.h"
#include "ui/TextLayout.h"

namespace kzhome {

ui::Font regularFont(double designPoints) { return ui::Font::regular(ui::S(designPoints)); }

nlohmann::json styleSelection() {
  auto stored = platform::UserDefaults::standard().object(kStyleSelectionKey);
  if (!stored || stored->is_null()) return 1;
  return *stored;
}

// A fraction is cut off, so 2.7 gives 2. Text must be a whole number from end to end: "3" gives 3,
// while "3 ", "+3", an empty text or a number too large for 64 bits gives nothing.
std::optional<int64_t> styleNumber() {
  auto value = styleSelection();
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) return static_cast<int64_t>(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    int64_t number = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), number);
    if (ec == std::errc() && end == s.data() + s.size()) return number;
  }
  return std::nullopt;
}

std::string styleText() {
  auto value = styleSelection();
  // Text is returned directly because dump() would put JSON quotes around it and spoil the image
  // name.
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::optional<ui::Color> styleTextColor() {
  auto number = styleNumber();
  if (number == 1) return ui::Color::hex("FFFFFF");
  if (number == 2 || number == 3) return ui::Color::hex("#1E2539");
  return std::nullopt;
}

ui::AttributedString text(const std::string& text, double designSize, std::optional<ui::Color> color,
                          std::optional<ui::TextAlignment> alignment) {
  ui::TextAttributes attributes;
  attributes.font = regularFont(designSize);
  attributes.color = color;
  attributes.alignment = alignment;
  return ui::AttributedString(text, attributes);
}

ui::Size showText(ui::RichLabel& label, const ui::AttributedString& text, const ui::TextContainer& container) {
  auto layout = ui::TextLayout::layout(container, text);
  label.setTextLayout(layout);
  auto rect = layout->rectForRange(layout->visibleRange());
  // A positive top offset is added so that the last line still fits: offset 3 and height 17 give
  // 20. A negative offset is ignored.
  return {rect.size.width, rect.size.height + (rect.origin.y > 0 ? rect.origin.y : 0)};
}

namespace {
// Needed for its address alone, which tells ofLibrary which library to look in.
void anchor() {}
}  // namespace

std::shared_ptr<ui::Image> image(const std::string& name) {
  // Looked up on the first call and reused afterwards.
  static const auto bundle = ui::ResourceBundle::ofLibrary("KZHome", reinterpret_cast<const void*>(&anchor));
  return ui::Image::named(name, bundle);
}

void setRemoteImage(const std::shared_ptr<ui::ImageView>& view, const std::optional<std::string>& address,
                    std::shared_ptr<ui::Image> placeholder) {
  if (!view) return;
  std::optional<std::string> url;
  // Empty text becomes an absent address, so the loader has a single form of "no image" to deal
  // with.
  if (address && !address->empty()) url = address;
  ui::RemoteImage::set(view, url, std::move(placeholder), 0, nullptr);
}

}  // namespace kzhome
