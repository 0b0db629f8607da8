/*
 * Builds a menu from a box, a table and a window-sized shade, and runs it from showing to removal.
 * showToView and showToPoint each store the actions and the opening direction, then meet in
 * showAt, which measures the rows, asks PopoverPlacement for the frame and animates the box in. A
 * tap on the shade, a call to hide and a selected row all end in dismiss, which lets only the
 * first through. Instances have to come from make or popoverView, since the constructor alone
 * leaves the shade and the table null.
 */
#include "PopoverView.h"

#include <numbers>

#include "PopoverPlacement.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/TextLayout.h"

extern "C" float PopoverViewDegreesToRadians(float degrees) {
  // The product is computed in double, because pi is a double, and rounded to float once at the
  // end.
  return static_cast<float>(degrees * std::numbers::pi / 180);
}

namespace {
ui::Color backgroundForStyle(unsigned style) { return style == 0 ? ui::Color::white() : ui::Color::grey(0.29); }

// Lays the title out without a width limit in the font the cell draws with, so the measured width
// matches the row.
double titleWidth(const std::string& title) {
  ui::TextAttributes attributes;
  attributes.font = PopoverViewCell::titleFont();
  ui::AttributedString text(title, attributes);
  return ui::TextLayout::layout(ui::TextContainer::unbounded(), text)->textBoundingRect().width();
}
}  // namespace

std::shared_ptr<PopoverView> PopoverView::popoverView() { return make(); }

std::shared_ptr<PopoverView> PopoverView::make(ui::Rect frame) {
  auto popover = std::make_shared<PopoverView>(frame);
  // setUp calls shared_from_this, which needs an owning shared_ptr, so it cannot run inside the
  // constructor.
  popover->setUp();
  return popover;
}

PopoverView::PopoverView(ui::Rect frame) : ui::View(frame) {}

PopoverView::~PopoverView() {
  // The table is null if setUp never ran. tableView() hands the table out, so it may outlive the
  // popover; clearing both links keeps it from calling back into a destroyed object.
  if (table_) {
    table_->setDelegate(nullptr);
    table_->setDataSource(nullptr);
  }
}

void PopoverView::setUp() {
  layer()->setShadowColor(ui::Color::hex("d8d8d8"));
  layer()->setShadowOffset({ui::S(1.5), ui::S(1.5)});
  layer()->setShadowRadius(ui::S(6.5));
  layer()->setShadowOpacity(0.5);
  layer()->setCornerRadius(2);
  setBackgroundColor(ui::Color::white());

  auto window = ui::Window::keyWindow();
  // The window and its size are taken once, here. A later resize is not followed, and without a
  // key window neither show call puts anything on screen.
  keyWindow_ = window;
  if (window) {
    windowWidth_ = window->bounds().width();
    windowHeight_ = window->bounds().height();
  }

  shade_ = ui::View::make(window ? window->bounds() : ui::Rect{});
  shade_->setBackgroundColor(ui::Color::clear());
  // The popover holds the shade, and the recognizer added to the shade holds this closure, so a
  // strong capture would form a cycle and keep the popover alive.
  std::weak_ptr<PopoverView> weak = std::static_pointer_cast<PopoverView>(shared_from_this());
  auto tap = ui::TapGestureRecognizer::make([weak](ui::GestureRecognizer&) {
    if (auto self = weak.lock()) self->hide();
  });
  shade_->addGestureRecognizer(tap);
  tapGesture_ = tap;

  table_ = ui::TableView::make({}, ui::TableView::Style::Plain);
  std::shared_ptr<PopoverView> self = std::static_pointer_cast<PopoverView>(shared_from_this());
  // The aliasing constructor shares ownership with self while pointing at the base class part that
  // the table talks to.
  table_->setDelegate(std::shared_ptr<ui::TableViewDelegate>(self, static_cast<ui::TableViewDelegate*>(this)));
  table_->setDataSource(std::shared_ptr<ui::TableViewDataSource>(self, static_cast<ui::TableViewDataSource*>(this)));
  table_->setScrollEnabled(false);
  table_->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
  table_->setSeparatorColor(PopoverViewCell::bottomLineColorForStyle(0));
  table_->setBackgroundColor(ui::Color::clear());
  table_->showsVerticalScrollIndicator = false;
  table_->rowHeight = PopoverPlacement::kRowHeight;
  table_->registerCell<PopoverViewCell>(PopoverViewCell::kReuseIdentifier);
  addSubview(table_);
}

void PopoverView::setHideAfterTouchOutside(bool hide) {
  hideAfterTouchOutside_ = hide;
  // Only the recognizer is switched. The shade itself still goes into the window when the menu is
  // shown.
  if (auto tap = tapGesture()) tap->setEnabled(hide);
}

void PopoverView::setShowShade(bool show) {
  showShade_ = show;
  // This sets the colour alone; the fade in and out works on the shade view's alpha, so the two
  // multiply.
  shade_->setBackgroundColor(show ? ui::Color::black().withAlpha(kShadeAlpha) : ui::Color::clear());
}

void PopoverView::setStyle(unsigned style) {
  style_ = style;
  table_->setSeparatorColor(PopoverViewCell::bottomLineColorForStyle(style));
  setBackgroundColor(backgroundForStyle(style));
}

// An entry with a 20 by 20 image and a title 60.4 wide needs 8 + 20 + 30 + 60.4 = 118.4, rounded
// up to 119. In a window 320 wide the cap is 304.
double PopoverView::calculateMaxWidth() const {
  std::vector<PopoverPlacement::Entry> entries;
  for (const auto& action : actions_) {
    PopoverPlacement::Entry entry;
    if (action->image()) entry.imageSize = action->image()->size();
    entry.titleWidth = titleWidth(action->title());
    entries.push_back(entry);
  }
  return PopoverPlacement::contentWidth(entries, windowWidth_);
}

void PopoverView::showToView(const std::shared_ptr<ui::View>& view,
                             std::vector<std::shared_ptr<PopoverAction>> actions) {
  auto window = keyWindow();
  if (!view || !window) return;
  // A view outside any tree has no place in the window: its own frame is the best guess.
  auto superview = view->superview();
  ui::Rect r = superview ? superview->convertRect(view->frame(), window.get()) : view->frame();
  // For a view from y 100 to 140 in a window 600 high, 100 is free above and 460 below, so the
  // anchor lies at y 145 and the box hangs below it.
  auto anchor = PopoverPlacement::anchorForRect(r, windowHeight_);
  isUpward_ = anchor.upward;
  actions_ = std::move(actions);
  showAt(anchor.point);
}

void PopoverView::showToPoint(ui::Point point, std::vector<std::shared_ptr<PopoverAction>> actions) {
  actions_ = std::move(actions);
  isUpward_ = PopoverPlacement::anchorForPoint(point, windowHeight_).upward;
  showAt(point);
}

void PopoverView::showAt(ui::Point anchor) {
  auto window = keyWindow();
  if (!window) return;
  shade_->setAlpha(0);
  window->addSubview(shade_);

  // The reload has to come before contentSize is read, as the height must reflect the actions just
  // stored.
  table_->reloadData();
  const double width = calculateMaxWidth();
  const double height = table_->contentSize().height;
  // With the anchor at (160, 145), width 119, height 108 and a 320 by 600 window, the room below
  // is 600 - 145 - 8 = 447. The box fits uncut and is centred on the anchor, at x 100.5.
  auto placed =
      PopoverPlacement::frameAt({anchor, isUpward_}, width, height, !actions_.empty(), {windowWidth_, windowHeight_},
                                ui::Application::shared().statusBarHeight(), arrowStyle_);
  table_->setScrollEnabled(placed.scrolls);
  // The frame is set under the identity transform, so the box has its full size before it is
  // shrunk for the animation.
  setTransform(ui::AffineTransform());
  setFrame(placed.frame);
  table_->setFrame(bounds());
  // In a cut box above its anchor the last row is the one nearest the anchor. The scroll follows
  // the table's resize because it depends on the visible height, and the empty check avoids asking
  // for row -1.
  if (placed.showsLastRowFirst && !actions_.empty()) {
    table_->scrollToRow(ui::IndexPath::forRow(static_cast<int64_t>(actions_.size()) - 1, 0),
                        ui::TableView::ScrollPosition::Bottom, false);
  }
  // The box goes above the shade; below it, taps on rows would land on the shade.
  window->insertSubviewAbove(shared_from_this(), shade_);
  layer()->setCornerRadius(2);

  setTransform(ui::AffineTransform::scale(0.01, 0.01));
  std::weak_ptr<PopoverView> weak = std::static_pointer_cast<PopoverView>(shared_from_this());
  ui::View::animate(kShowSeconds, [weak] {
    if (auto self = weak.lock()) {
      self->setTransform(ui::AffineTransform());
      self->shade_->setAlpha(1);
    }
  });
}

void PopoverView::hide() { dismiss(true, nullptr); }

void PopoverView::dismiss(bool scale, std::shared_ptr<PopoverAction> tapped) {
  // hiding_ is never reset, so a second hide, or a row tapped during the animation, changes
  // nothing and notifies nobody.
  if (hiding_) return;
  hiding_ = true;
  // Both animation closures hold this strong reference, so the popover lives until completion even
  // if its caller has let go of it.
  auto self = std::static_pointer_cast<PopoverView>(shared_from_this());
  if (auto d = delegate()) d->popoverViewWillHide(*this);
  ui::View::animate(
      kHideSeconds,
      [self, scale] {
        self->setAlpha(0);
        self->shade_->setAlpha(0);
        if (scale) self->setTransform(ui::AffineTransform::scale(0.01, 0.01));
      },
      [self, tapped = std::move(tapped)](bool) {
        if (!tapped) {
          self->shade_->removeFromSuperview();
          self->removeFromSuperview();
          if (auto d = self->delegate()) d->popoverViewDidHide(*self);
          return;
        }
        // After a row tap the order is didHide, the row's handler, then removal, so the handler
        // still finds the faded popover in the window. The closure owns the tapped action, which
        // therefore survives clearing the list.
        if (auto d = self->delegate()) d->popoverViewDidHide(*self);
        if (tapped->handler()) tapped->handler()(*tapped);
        self->actions_.clear();
        self->shade_->removeFromSuperview();
        self->removeFromSuperview();
      });
}

void PopoverView::layoutSubviews() {
  ui::View::layoutSubviews();
  table_->setFrame(bounds());
}

int64_t PopoverView::numberOfRowsInSection(ui::TableView& /*table*/, int64_t /*section*/) {
  return static_cast<int64_t>(actions_.size());
}

std::shared_ptr<ui::TableViewCell> PopoverView::cellForRowAt(ui::TableView& table, ui::IndexPath indexPath) {
  auto cell = std::dynamic_pointer_cast<PopoverViewCell>(
      table.dequeueReusableCell(PopoverViewCell::kReuseIdentifier, indexPath));
  if (!cell) return table.dequeueReusableCell(PopoverViewCell::kReuseIdentifier, indexPath);
  const auto row = static_cast<size_t>(indexPath.row());
  // Cells are reused, so style, content and line are set anew each time. With three actions, rows
  // 0 and 1 get a line and the last row gets none.
  cell->setStyle(style_);
  if (row < actions_.size()) cell->setAction(*actions_[row]);
  cell->showBottomLine(row + 1 < actions_.size());
  return cell;
}

std::optional<double> PopoverView::heightForRowAt(ui::TableView& /*table*/, ui::IndexPath /*indexPath*/) {
  return PopoverPlacement::kRowHeight;
}

void PopoverView::didSelectRowAt(ui::TableView& /*table*/, ui::IndexPath indexPath) {
  // A negative row becomes a huge size_t and fails the range check below.
  const auto row = static_cast<size_t>(indexPath.row());
  if (row >= actions_.size()) return;
  // A chosen row fades the box without shrinking it.
  dismiss(false, actions_[row]);
}
