#pragma once
// A button: a control with a title, an image and a background image per state (a state without
// its own value shows the normal state's). The image sits left of the title; both are placed in
// the bounds less contentEdgeInsets by the content alignment, then moved by their own edge
// insets (a positive left inset moves a part right). The background image fills the bounds.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace ui {

class Button : public Control {
 public:
  enum class Type { Custom = 0, System = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

  explicit Button(Type type = Type::Custom, Rect frame = {});
  static std::shared_ptr<Button> make(Type type = Type::Custom, Rect frame = {});
  static std::shared_ptr<Button> make(Rect frame) { return make(Type::Custom, frame); }
  Type buttonType() const { return type_; }

  void setTitle(std::optional<std::string> title, uint32_t state = Normal);
  std::optional<std::string> title(uint32_t state = Normal) const;
  void setAttributedTitle(std::optional<AttributedString> title, uint32_t state = Normal);
  void setTitleColor(std::optional<Color> color, uint32_t state = Normal);
  Color titleColor(uint32_t state = Normal) const;
  void setImage(std::shared_ptr<Image> image, uint32_t state = Normal);
  std::shared_ptr<Image> image(uint32_t state = Normal) const;
  void setBackgroundImage(std::shared_ptr<Image> image, uint32_t state = Normal);
  std::shared_ptr<Image> backgroundImage(uint32_t state = Normal) const;

  // What the current state shows.
  std::optional<std::string> currentTitle() const { return title(state()); }
  Color currentTitleColor() const { return titleColor(state()); }
  std::shared_ptr<Image> currentImage() const { return image(state()); }
  std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImage(state()); }

  // The parts, made on first use: set the title label's font here.
  std::shared_ptr<Label> titleLabel();
  std::shared_ptr<ImageView> imageView();

  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets insets);
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(EdgeInsets insets);
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(EdgeInsets insets);
  bool adjustsImageWhenHighlighted = true;

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  std::optional<std::string> visibleText() const override { return currentTitle(); }
  void layoutSubviews() override;

 protected:
  void stateDidChange() override;
  void tintColorDidChange() override { updateContent(); }

 private:
  template <typename V>
  static const V* lookup(const std::map<uint32_t, V>& values, uint32_t state);
  void updateContent();
  Size titleSize(double maxWidth) const;
  Size imageSize() const;

  Type type_;
  std::map<uint32_t, std::optional<std::string>> titles_;
  std::map<uint32_t, std::optional<AttributedString>> attributedTitles_;
  std::map<uint32_t, Color> titleColors_;
  std::map<uint32_t, std::shared_ptr<Image>> images_;
  std::map<uint32_t, std::shared_ptr<Image>> backgroundImages_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<ImageView> backgroundView_;
  EdgeInsets contentInsets_;
  EdgeInsets titleInsets_;
  EdgeInsets imageInsets_;
};

}  // namespace ui
