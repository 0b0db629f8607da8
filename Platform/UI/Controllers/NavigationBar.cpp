/*
 * Lays out and draws a bar with a back button, items on both sides and a title, and turns touches
 * into taps. show takes the contents from a navigation item, and rebuild puts the custom views in
 * place. Layout, drawing and touch handling each call slots for the frames, so they agree on where
 * an item is without storing positions. pressed_ keeps the touched slot from the start of a touch
 * to its end, and drawing uses it to dim the back button or an image.
 */
#include "ui/NavigationBar.h"

#include <algorithm>

#include "ui/BarButtonItem.h"
#include "ui/BezierPath.h"
#include "ui/Canvas.h"
#include "ui/Control.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/TextContainer.h"
#include "ui/TextDrawing.h"
#include "ui/Touch.h"

namespace ui {
namespace {

constexpr double kMargin = 8;         // from the bar's sides to the first item
constexpr double kItemSpacing = 8;    // between items on one side
constexpr double kChevronWidth = 13;  // the back button's arrow, before its title
const Color kTitleColor = Color::hex("000000");
const Color kHairline = Color::hex("D8D8D8");

Font itemFont(const BarButtonItem& item) {
  return item.style == BarButtonItem::Style::Done ? Font::boldSystemFont(17) : Font::systemFont(17);
}

AttributedString itemText(const BarButtonItem& item, const Color& tint) {
  Color color = item.enabled ? (item.tintColor ? *item.tintColor : tint) : tint.withAlpha(0.35);
  AttributedString text = plainText(item.title.value_or(""), itemFont(item), color);
  // The item's own attributes win; the usual font and colour only fill the gaps.
  if (auto own = item.titleTextAttributes(item.enabled ? Normal : Disabled)) {
    TextAttributes a = *own;
    if (!a.font) a.font = itemFont(item);
    if (!a.color) a.color = color;
    text = AttributedString(item.title.value_or(""), a);
  }
  return text;
}

Size itemSize(const BarButtonItem& item, const Color& tint) {
  // A custom view keeps its own size: neither the item's width nor the limit on height applies to
  // it.
  if (auto custom = item.customView()) return custom->bounds().size;
  Size content;
  if (item.image)
    content = item.image->size();
  else if (item.title)
    content = textSize(itemText(item, tint), {TextContainer::kUnbounded, NavigationBar::kHeight}, 1);
  // A set width replaces the measured one. An item with no image or title but a width of 20
  // therefore acts as a gap of 20.
  if (item.width > 0) content.width = item.width;
  return {content.width, std::min(content.height, NavigationBar::kHeight)};
}

AttributedString backText(const std::string& title, const Color& tint) {
  return plainText(title, Font::systemFont(17), tint);
}

}  // namespace

std::shared_ptr<NavigationBar> NavigationBar::make(Rect frame) { return std::make_shared<NavigationBar>(frame); }

void NavigationBar::setBarTintColor(std::optional<Color> color) {
  // The colour is kept as given, so switching translucency starts from the original: an alpha of 1
  // becomes 0.85 and returns to 1, with no reduction applied twice.
  barTint_ = color;
  setBackgroundColor(color ? (translucent_ ? color->withAlpha(color->alpha * 0.85) : *color) : std::optional<Color>());
}

void NavigationBar::setTranslucent(bool translucent) {
  translucent_ = translucent;
  setBarTintColor(barTint_);
}

void NavigationBar::show(const NavigationItem& item, std::optional<std::string> fallbackTitle, bool backButton,
                         std::string backTitle) {
  if (item.title())
    title_ = item.title();
  else
    title_ = std::move(fallbackTitle);
  titleView_ = item.titleView();
  left_ = item.leftBarButtonItems();
  right_ = item.rightBarButtonItems();
  // Left items take the place of the back button.
  showsBack_ = backButton && !item.hidesBackButton() && left_.empty();
  backTitle_ = std::move(backTitle);
  rebuild();
}

bool NavigationBar::tapBack() {
  if (!showsBack_ || !backAction) return false;
  // Runs a copy, because the action may replace backAction or remove the bar while it is running.
  auto action = backAction;
  action();
  return true;
}

void NavigationBar::rebuild() {
  for (auto& v : shownViews_)
    if (v->superview().get() == this) v->removeFromSuperview();
  shownViews_.clear();
  // The pressed slot belongs to the old contents; clearing it keeps a touch still in progress from
  // triggering an item that has gone.
  pressed_.reset();
  if (titleView_) shownViews_.push_back(titleView_);
  for (auto* side : {&left_, &right_})
    for (auto& item : *side)
      if (item && item->customView()) shownViews_.push_back(item->customView());
  for (auto& v : shownViews_) addSubview(v);
  setNeedsLayout();
  setNeedsDisplay();
}

// Computes the frames from the current size and contents. A slot without an item stands for the
// back button, which drawing and touches rely on; null items get no slot for that reason.
std::vector<NavigationBar::Slot> NavigationBar::slots() const {
  std::vector<Slot> out;
  const Color tint = tintColor();
  const double h = bounds().height(), w = bounds().width();
  double x = kMargin;
  if (showsBack_) {
    double width = kChevronWidth;
    // The 6 is the gap between arrow and title, and draw uses the same offset, so the two must
    // change together. A title 40 wide makes the slot 13 + 6 + 40 = 59, and the next item starts
    // at 8 + 59 + 8 = 75.
    if (!backTitle_.empty()) width += 6 + textSize(backText(backTitle_, tint), {TextContainer::kUnbounded, h}, 1).width;
    out.push_back({{x, 0, width, h}, nullptr});
    x += width + kItemSpacing;
  }
  for (auto& item : left_) {
    if (!item) continue;
    Size s = itemSize(*item, tint);
    out.push_back({{x, (h - s.height) / 2, s.width, s.height}, item});
    x += s.width + kItemSpacing;
  }
  // Works inwards from the right: in a bar 320 wide, items of 30 and 40 get x = 282 and x = 234.
  double right = w - kMargin;
  for (auto& item : right_) {  // the first item sits at the right edge
    if (!item) continue;
    Size s = itemSize(*item, tint);
    right -= s.width;
    out.push_back({{right, (h - s.height) / 2, s.width, s.height}, item});
    right -= kItemSpacing;
  }
  return out;
}

Rect NavigationBar::titleFrame() const {
  const double h = bounds().height(), w = bounds().width();
  double leftEdge = kMargin, rightEdge = w - kMargin;
  for (auto& slot : slots()) {
    // The middle of a slot decides which side it limits, so a long left item that crosses the
    // centre counts as a right one.
    if (slot.frame.midX() < w / 2)
      leftEdge = std::max(leftEdge, slot.frame.maxX() + kItemSpacing);
    else
      rightEdge = std::min(rightEdge, slot.frame.minX() - kItemSpacing);
  }
  Size s = titleView_ ? titleView_->bounds().size
                      : textSize(plainText(title_.value_or(""), Font::boldSystemFont(17), kTitleColor),
                                 {TextContainer::kUnbounded, h}, 1);
  // Centred in the bar when that leaves the items clear, otherwise in the room between them.
  double width = std::min(s.width, std::max(0.0, rightEdge - leftEdge));
  double x = (w - width) / 2;
  // In a bar 320 wide a title of 100 is centred at 110; if the left items reach to 120 with their
  // spacing, it moves to 120.
  if (x < leftEdge) x = leftEdge;
  // When the items leave no room, the width is 0 and the left edge wins.
  if (x + width > rightEdge) x = std::max(leftEdge, rightEdge - width);
  return {x, (h - s.height) / 2, width, std::min(s.height, h)};
}

void NavigationBar::layoutSubviews() {
  // The title view is placed only while it still belongs to this bar.
  if (titleView_ && titleView_->superview().get() == this) titleView_->setFrame(titleFrame());
  for (auto& slot : slots())
    if (slot.item && slot.item->customView()) slot.item->customView()->setFrame(slot.frame);
}

void NavigationBar::draw(Canvas& canvas, const Rect&) {
  const Color tint = tintColor();
  const double h = bounds().height();
  for (auto& slot : slots()) {
    // Slots are built afresh on each call, so the pressed one is recognised by its frame.
    bool dim = pressed_ && pressed_->frame == slot.frame;
    if (!slot.item) {  // the back button: an arrow and the title of the screen beneath
      Color c = dim ? tint.withAlpha(0.3) : tint;
      BezierPath chevron;
      // The tip is 2 points into the slot and the arms reach 10 further, which stays within the
      // width kept for the arrow.
      double cx = slot.frame.minX() + 2, cy = h / 2;
      chevron.moveTo({cx + 10, cy - 10});
      chevron.lineTo({cx, cy});
      chevron.lineTo({cx + 10, cy + 10});
      StrokeStyle style;
      style.lineWidth = 2.5;
      style.cap = LineCap::Round;
      style.join = LineJoin::Round;
      canvas.stroke(chevron, c, style);
      if (!backTitle_.empty()) {
        Rect r{slot.frame.minX() + kChevronWidth + 6, 0, slot.frame.width() - kChevronWidth - 6, h};
        drawText(canvas, backText(backTitle_, c), r, 1);
      }
      continue;
    }
    const BarButtonItem& item = *slot.item;
    // Custom views are subviews and draw themselves.
    if (item.customView()) continue;
    Color color = item.tintColor ? *item.tintColor : tint;
    if (!item.enabled || dim) color = color.withAlpha(0.35);
    if (item.image) {
      Size s = item.image->size();
      Rect r{slot.frame.midX() - s.width / 2, slot.frame.midY() - s.height / 2, s.width, s.height};
      // A template image is drawn with the tint colour; other images keep their own colours.
      if (item.image->isTemplate())
        canvas.drawImage(*item.image, r, color);
      else
        canvas.drawImage(*item.image, r);
    } else if (item.title) {
      drawText(canvas, itemText(item, tint), slot.frame, 1);
    }
  }
  if (!titleView_ && title_ && !title_->empty())
    drawText(canvas, plainText(*title_, Font::boldSystemFont(17), kTitleColor, TextAlignment::Center), titleFrame(), 1);
  // The line under the bar, unless an empty shadow image took it away.
  if (!shadowImageSet_ || (shadowImage_ && shadowImage_->size().height > 0))
    canvas.fillRect({0, h - 0.5, bounds().width(), 0.5}, kHairline);
}

void NavigationBar::touchesBegan(const TouchSet& touches) {
  pressed_.reset();
  if (touches.empty()) return;
  Point p = touches.front()->location(this);
  // The area grows by half the item spacing on each side, so those of two neighbours meet without
  // overlapping.
  for (auto& slot : slots()) {
    // Touches on a custom view are not the bar's to handle.
    if (slot.item && slot.item->customView()) continue;
    // A finger is wider than a title: a bar item answers within a few points around it.
    if (slot.frame.insetBy(-kItemSpacing / 2, -4).contains(p)) {
      pressed_ = slot;
      setNeedsDisplay();
      return;
    }
  }
}

void NavigationBar::touchesEnded(const TouchSet& touches) {
  auto pressed = std::move(pressed_);
  // An optional that has been moved from still holds a value, so it is cleared explicitly. This
  // comes before the action, which may rebuild or redraw the bar.
  pressed_.reset();
  if (!pressed || touches.empty()) return;
  setNeedsDisplay();
  Point p = touches.front()->location(this);
  // The area is wider here than at the start of the touch, 8 points on every side, so a small
  // slide still counts as a tap.
  if (!pressed->frame.insetBy(-kItemSpacing, -kItemSpacing).contains(p)) return;  // slid off: no tap
  if (!pressed->item) {
    tapBack();
    return;
  }
  auto item = pressed->item;  // the action may change the bar
  item->performAction();
}

void NavigationBar::touchesCancelled(const TouchSet&) {
  // Checked before the reset, since a redraw is needed only if a slot was pressed.
  if (pressed_) setNeedsDisplay();
  pressed_.reset();
}

}  // namespace ui
