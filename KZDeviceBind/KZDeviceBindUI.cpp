/*
 * Small helpers the binding screens call for drawing, notices, JSON text and Wi-Fi. They keep no
 * state between calls apart from the resource bundle, which is made once and then shared by each
 * image lookup. Sizes given as design points go through D, so a font made here follows the
 * screen's scale, while sizedLabel and separatorLine take fonts, containers and frames the caller
 * has already scaled.
 */
#include "KZDeviceBindUI.h"

#include <cmath>

#include "KZTextLineModifier.h"
#include "platform/WifiInfo.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "ui/ProgressHUD.h"
#include "ui/RemoteImage.h"
#include "ui/ResourceBundle.h"
#include "ui/Screen.h"
#include "ui/TextLayout.h"

namespace kzbind {

double D(double n) { return ui::S(n); }

ui::Font regularFont(double designPoints) { return ui::Font::regular(D(designPoints)); }

const ui::ResourceBundle& resourceBundle() {
  // Built at the first call and kept for the life of the process, so the returned reference stays
  // valid. The function passes its own address, a point inside this library's code.
  static const ui::ResourceBundle bundle =
      ui::ResourceBundle::ofLibrary("KZDeviceBind", reinterpret_cast<const void*>(&resourceBundle));
  return bundle;
}

std::shared_ptr<ui::Image> bundleImage(const std::string& name) { return ui::Image::named(name, resourceBundle()); }

void showNotice(const std::shared_ptr<ui::View>& view, const std::string& text, double seconds, bool atBottom) {
  auto hud = ui::ProgressHUD::showHUDAddedTo(view, true);
  hud->setMode(ui::ProgressHUD::Mode::Text);
  hud->setLabelText(text);
  // Without this offset the notice keeps the HUD's own default place.
  if (atBottom) hud->setOffset({0, ui::kProgressMaxOffset});
  hud->hideAnimated(true, seconds);
}

std::shared_ptr<ui::View> noticeView(ui::ViewController& screen) {
  // The navigation controller's view outlives a pop of the screen, so a notice shown just before
  // popping stays visible. The result is null when there is no navigation controller and the
  // screen's view is not loaded.
  if (auto navigation = screen.navigationController()) return navigation->view();
  return screen.isViewLoaded() ? screen.view() : nullptr;
}

std::shared_ptr<ui::RichLabel> sizedLabel(const std::string& text, const ui::Font& font, const ui::Color& color,
                                          const ui::TextContainer& container,
                                          std::optional<ui::TextAlignment> alignment) {
  ui::AttributedString attributed(text);
  attributed.setFont(font);
  attributed.setColor(color);
  // Without an alignment the attributed text keeps its default one.
  if (alignment) attributed.setAlignment(*alignment);
  auto layout = ui::TextLayout::layout(container, attributed);
  const ui::Rect r = layout->textBoundingRect();
  // A positive y origin is added to the height so that text starting lower is not cut off: origin
  // 3 and height 20 give a label 23 high. A negative origin adds nothing.
  auto label = ui::RichLabel::make({0, 0, r.size.width, r.size.height + (r.origin.y > 0 ? r.origin.y : 0)});
  label->setTextLayout(layout);
  return label;
}

std::shared_ptr<ui::Image> onePointImage(const ui::Color& color) {
  // Premultiplied BGRA.
  const auto byte = [&](double channel) { return static_cast<uint8_t>(std::lround(channel * color.alpha * 255)); };
  // Each colour channel is multiplied by alpha before rounding. Pure red at alpha 0.5 gives 127.5,
  // rounded to 128, so the bytes are 0, 0, 128, 128.
  return ui::Image::fromPixels(
      1, 1,
      {byte(color.blue), byte(color.green), byte(color.red), static_cast<uint8_t>(std::lround(color.alpha * 255))});
}

void setRemoteImage(const std::shared_ptr<ui::ImageView>& view, const std::optional<std::string>& url,
                    std::shared_ptr<ui::Image> placeholder) {
  ui::RemoteImage::set(view, url, std::move(placeholder), 0, nullptr);
}

ui::TextContainer lineModifiedContainer(const ui::Font& font) {
  auto modifier = KZTextLineModifier::make();
  modifier->font = font;
  auto container = ui::TextContainer::unbounded();
  container.setLinePositionModifier(modifier);
  return container;
}

std::optional<std::string> jsonText(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // A string is returned without quotes, which dump would add; other values are dumped, so 5
  // becomes "5" and true becomes "true".
  return it->is_string() ? it->get<std::string>() : it->dump();
}

std::shared_ptr<ui::View> separatorLine(ui::Rect frame) {
  auto line = ui::View::make(frame);
  line->setBackgroundColor(ui::Color::hex("E8E8E8"));
  return line;
}

std::optional<std::string> currentWifiName() { return platform::WifiInfo::shared().currentSsid(); }

void openWifiSettings() {
  auto& application = ui::Application::shared();
  if (!application.canOpenURL("App-Prefs:root=WIFI")) return;
  application.openURL(ui::Device::systemVersionAtLeast("10.0") ? "App-Prefs:root=WIFI" : "prefs:root=WIFI");
}

}  // namespace kzbind
