/*
 * Stores titles, colours, images and backgrounds per control state and shows those that fit the
 * current state. The content setters and state changes all lead to updateContent, which resolves
 * the values, creates the label and image views on demand, fills them and requests layout.
 * layoutSubviews then sets image and title side by side inside the content insets, with the
 * background behind them.
 */
#include "ui/Button.h"

#include <algorithm>

#include "ui/TextContainer.h"

namespace ui {

namespace {
// A negative inset moves its edge outward, so left 10 with right -10 shifts the rectangle by 10
// and keeps its width.
Rect inset(const Rect& r, const EdgeInsets& i) {
  return {r.x() + i.left, r.y() + i.top, r.width() - i.left - i.right, r.height() - i.top - i.bottom};
}
}  // namespace

Button::Button(Type type, Rect frame) : Control(frame), type_(type) { setOpaque(false); }

std::shared_ptr<Button> Button::make(Type type, Rect frame) { return std::make_shared<Button>(type, frame); }

template <typename V>
const V* Button::lookup(const std::map<uint32_t, V>& values, uint32_t state) {
  // Tries the exact state, then Selected, then Normal: Highlighted with Selected uses the Selected
  // entry if the pair has none. A stored null or nullopt counts as found and ends the search, so a
  // null image set for one state blanks that state instead of falling back. The result points into
  // the map and is valid only until that entry is erased.
  if (auto it = values.find(state); it != values.end()) return &it->second;
  // Highlighted while selected falls back to selected, then everything to normal.
  if (state & Selected)
    if (auto it = values.find(Selected); it != values.end()) return &it->second;
  if (auto it = values.find(Normal); it != values.end()) return &it->second;
  return nullptr;
}

// Values per state -------------------------------------------------------------------------------

void Button::setTitle(std::optional<std::string> title, uint32_t state) {
  titles_[state] = std::move(title);
  // title() and updateContent() look at attributed titles first, so one left for this state would
  // hide the new plain title.
  attributedTitles_.erase(state);
  updateContent();
}

std::optional<std::string> Button::title(uint32_t state) const {
  // The attributed titles go through the whole fallback chain before the plain ones are consulted;
  // an entry holding nullopt gives way to the plain title.
  if (auto* a = lookup(attributedTitles_, state); a && *a) return (*a)->string();
  auto* t = lookup(titles_, state);
  return t ? *t : std::nullopt;
}

void Button::setAttributedTitle(std::optional<AttributedString> title, uint32_t state) {
  attributedTitles_[state] = std::move(title);
  updateContent();
}

void Button::setTitleColor(std::optional<Color> color, uint32_t state) {
  if (color) {
    titleColors_[state] = *color;
  } else {
    // Erased, not stored as empty, so that lookup falls back to another state's colour.
    titleColors_.erase(state);
  }
  updateContent();
}

Color Button::titleColor(uint32_t state) const {
  if (auto* c = lookup(titleColors_, state)) return *c;
  if (type_ == Type::Custom) return Color::white();
  Color tint = tintColor();
  // Highlighted is tested before Disabled, so a state with both bits gets the faded tint.
  return (state & Highlighted) ? tint.withAlpha(0.2) : (state & Disabled) ? Color::grey(0.56) : tint;
}

void Button::setImage(std::shared_ptr<Image> image, uint32_t state) {
  images_[state] = std::move(image);
  updateContent();
}

std::shared_ptr<Image> Button::image(uint32_t state) const {
  auto* i = lookup(images_, state);
  return i ? *i : nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, uint32_t state) {
  backgroundImages_[state] = std::move(image);
  updateContent();
}

std::shared_ptr<Image> Button::backgroundImage(uint32_t state) const {
  auto* i = lookup(backgroundImages_, state);
  return i ? *i : nullptr;
}

// Parts ------------------------------------------------------------------------------------------

std::shared_ptr<Label> Button::titleLabel() {
  // The member is set before updateContent runs, so the nested call finds the label and does not
  // return here. Asking for the label on a button without a title creates it too, hidden.
  if (!titleLabel_) {
    titleLabel_ = Label::make();
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(titleLabel_);
    updateContent();
  }
  return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
  if (!imageView_) {
    imageView_ = ImageView::make();
    imageView_->setContentMode(ContentMode::Center);
    // Below the title, above the background.
    insertSubview(imageView_, backgroundView_ ? 1 : 0);
    updateContent();
  }
  return imageView_;
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
  contentInsets_ = insets;
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets insets) {
  titleInsets_ = insets;
  setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets insets) {
  imageInsets_ = insets;
  setNeedsLayout();
}

void Button::stateDidChange() {
  Control::stateDidChange();
  updateContent();
}

void Button::updateContent() {
  uint32_t s = state();
  auto title = currentTitle();
  if (title && !titleLabel_) return (void)titleLabel();  // makes the label, which comes back here
  if (titleLabel_) {
    auto* attributed = lookup(attributedTitles_, s);
    // An attributed title keeps its own colours. The state's title colour goes only to plain text,
    // because Label::setTextColor would recolour an attributed string as well.
    if (attributed && *attributed) {
      titleLabel_->setAttributedText(*attributed);
    } else {
      titleLabel_->setText(title);
      titleLabel_->setTextColor(currentTitleColor());
    }
    titleLabel_->setHidden(!title || title->empty());
  }
  auto image = currentImage();
  // As with the label, imageView() creates the view and calls updateContent again; that inner pass
  // also handles the background and the layout request.
  if (image && !imageView_) return (void)imageView();
  if (imageView_) {
    imageView_->setImage(image);
    imageView_->setHidden(!image);
  }
  auto background = currentBackgroundImage();
  if (background && !backgroundView_) {
    backgroundView_ = ImageView::make(bounds());
    insertSubview(backgroundView_, 0);
  }
  if (backgroundView_) {
    backgroundView_->setImage(background);
    // Hidden but left in the tree: imageView() inserts at index 1 whenever backgroundView_ exists
    // and so counts on it staying at index 0.
    backgroundView_->setHidden(!background);
  }
  setNeedsLayout();
}

// Layout -----------------------------------------------------------------------------------------

Size Button::imageSize() const {
  auto image = currentImage();
  return image ? image->size() : Size{};
}

Size Button::titleSize(double maxWidth) const {
  if (!titleLabel_ || titleLabel_->isHidden()) return {};
  // Measured without a limit, then cut to the width available; the height remains that of the
  // unlimited measurement.
  Size s = titleLabel_->sizeThatFits({TextContainer::kUnbounded, TextContainer::kUnbounded});
  return {std::min(s.width, std::max(0.0, maxWidth)), s.height};
}

// The proposed size is ignored. A 20 by 20 image, a 60 by 18 title and content insets of 10 on
// each side give 100 by 40; the title and image insets do not count.
Size Button::sizeThatFits(Size /*size*/) const {
  Size image = imageSize();
  Size title = titleSize(TextContainer::kUnbounded);
  return {image.width + title.width + contentInsets_.left + contentInsets_.right,
          std::max(image.height, title.height) + contentInsets_.top + contentInsets_.bottom};
}

Size Button::intrinsicContentSize() const { return sizeThatFits({}); }

void Button::layoutSubviews() {
  Control::layoutSubviews();
  Rect content = inset(bounds(), contentInsets_);
  Size image = imageSize();
  Size title = titleSize(content.width() - image.width);
  // Image and title are aligned as one block: with 100 points of content, an image of 20 and a
  // title of 50, Center starts at 15, so the image spans 15 to 35 and the title 35 to 85.
  double total = image.width + title.width;
  double x = content.minX();
  switch (contentHorizontalAlignment) {
    case ContentHorizontalAlignment::Center: x += (content.width() - total) / 2; break;
    case ContentHorizontalAlignment::Right: x = content.maxX() - total; break;
    case ContentHorizontalAlignment::Left:
    case ContentHorizontalAlignment::Fill: break;
  }
  // Fill gives the title all the width the image leaves; the image keeps its own width.
  if (contentHorizontalAlignment == ContentHorizontalAlignment::Fill)
    title.width = std::max(0.0, content.width() - image.width);
  // Captures x by reference, so advancing x between the two calls is what puts the title after the
  // image.
  auto place = [&](Size s) {
    double h = contentVerticalAlignment == ContentVerticalAlignment::Fill ? content.height() : s.height;
    double y = content.minY();
    if (contentVerticalAlignment == ContentVerticalAlignment::Center) y += (content.height() - h) / 2;
    if (contentVerticalAlignment == ContentVerticalAlignment::Bottom) y = content.maxY() - h;
    return Rect(x, y, s.width, h);
  };
  Rect imageRect = place(image);
  x += image.width;
  Rect titleRect = place(title);
  // Applied after both rectangles are placed, so the insets of one part never move the other.
  if (imageView_) imageView_->setFrame(inset(imageRect, imageInsets_));
  if (titleLabel_) titleLabel_->setFrame(inset(titleRect, titleInsets_));
  if (backgroundView_) backgroundView_->setFrame(bounds());
}

}  // namespace ui
