/*
 * Shows columns of rows that the user drags like wheels, with the selected row of each resting in
 * the middle. Counts come from the data source and are loaded lazily, on the first query or layout
 * after either source object changes; selection_ then holds the chosen rows and wheels_ the
 * matching columns, and both must have the same number of components. Layout sizes the columns and
 * lets layoutWheel create or keep just the row views in sight. A pan changes only a wheel's drag
 * offset until it ends, when the nearest row is selected and the delegate is told.
 */
#include "ui/PickerView.h"

#include <algorithm>
#include <cmath>

#include "ui/Diagnostics.h"
#include "ui/Label.h"
#include "ui/Screen.h"

namespace ui {

namespace {
constexpr int64_t kMaxComponents = 64;
}

PickerView::PickerView(Rect frame) : View(frame) { setClipsToBounds(true); }

std::shared_ptr<PickerView> PickerView::make(Rect frame) { return std::make_shared<PickerView>(frame); }

PickerView::~PickerView() = default;

void PickerView::setDataSource(const std::shared_ptr<PickerViewDataSource>& dataSource) {
  dataSource_ = dataSource;
  loaded_ = false;
  setNeedsLayout();
}

void PickerView::setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate) {
  delegate_ = delegate;
  loaded_ = false;
  setNeedsLayout();
}

bool PickerView::validComponent(int64_t component) const {
  return component >= 0 && component < static_cast<int64_t>(wheels_.size());
}

void PickerView::loadIfNeeded() {
  if (!loaded_) reloadAllComponents();
}

int64_t PickerView::numberOfComponents() {
  loadIfNeeded();
  return static_cast<int64_t>(wheels_.size());
}

int64_t PickerView::numberOfRowsInComponent(int64_t component) {
  loadIfNeeded();
  return selection_.rows(component);
}

double PickerView::rowHeightForComponent(int64_t component) {
  auto d = delegate();
  auto h = d ? d->rowHeightForComponent(*this, component) : std::nullopt;
  // A missing, infinite, NaN, zero or negative height falls back to the default, because
  // layoutWheel and handlePan divide by the result.
  return h && std::isfinite(*h) && *h > 0 ? *h : kDefaultRowHeight;
}

int64_t PickerView::selectedRowInComponent(int64_t component) {
  loadIfNeeded();
  return selection_.selectedRow(component);
}

void PickerView::reloadAllComponents() {
  // Holds the picker alive while outside code runs in the callbacks. This needs the picker to be
  // owned by a shared_ptr, as make provides.
  auto keep = shared_from_this();
  // Set before the data source is asked: a callback that queries the picker, or the layoutSubviews
  // call at the end, would otherwise start the load again.
  loaded_ = true;
  auto ds = dataSource();
  int64_t n = ds ? ds->numberOfComponents(*this) : 0;
  if (n < 0 || n > kMaxComponents) {
    warn("PickerView: the data source gave " + std::to_string(n) + " components; none are shown");
    n = 0;
  }
  selection_.setNumberOfComponents(n);
  // Wheels go and come at the back, so those that stay keep the component number their pan handler
  // captured.
  while (static_cast<int64_t>(wheels_.size()) > n) {
    wheels_.back().column->removeFromSuperview();
    wheels_.pop_back();
  }
  while (static_cast<int64_t>(wheels_.size()) < n) {
    Wheel wheel;
    wheel.column = View::make();
    wheel.column->setClipsToBounds(true);
    int64_t component = static_cast<int64_t>(wheels_.size());
    // The picker owns the wheel, which owns the recognizer and its handler; a strong pointer here
    // would close a cycle and the picker would never be freed.
    std::weak_ptr<PickerView> weak = std::static_pointer_cast<PickerView>(shared_from_this());
    wheel.pan = PanGestureRecognizer::make([weak, component](GestureRecognizer& g) {
      if (auto picker = weak.lock()) picker->handlePan(component, static_cast<PanGestureRecognizer&>(g));
    });
    wheel.pan->name = "picker wheel " + std::to_string(component);
    wheel.column->addGestureRecognizer(wheel.pan);
    addSubview(wheel.column);
    wheels_.push_back(std::move(wheel));
  }
  for (int64_t c = 0; c < n; ++c) reload(c);
  setNeedsLayout();
  layoutSubviews();
}

void PickerView::reload(int64_t component) {
  auto ds = dataSource();
  int64_t rows = ds ? ds->numberOfRowsInComponent(*this, component) : 0;
  if (rows < 0) {
    warn("PickerView: component " + std::to_string(component) + " has " + std::to_string(rows) +
         " rows; none are shown");
    rows = 0;
  }
  selection_.reload(component, rows);
  // A drag offset measured against the old rows means nothing after a reload, so the wheel returns
  // to rest.
  wheels_[component].drag = 0;
}

void PickerView::reloadComponent(int64_t component) {
  loadIfNeeded();
  if (!validComponent(component)) {
    warn("PickerView: reloadComponent: component " + std::to_string(component) + " is out of range");
    return;
  }
  reload(component);
  // Fresh views are asked for, since the content of a row may have changed even where its number
  // has not.
  layoutWheel(component, true);
}

void PickerView::selectRow(int64_t row, int64_t component, bool /*animated*/) {
  loadIfNeeded();
  // select also refuses an unknown component, which keeps the wheels_ index below in range.
  if (!selection_.select(component, row)) {
    warn("PickerView: selectRow: row " + std::to_string(row) + " of component " + std::to_string(component) +
         " is out of range");
    return;
  }
  wheels_[component].drag = 0;
  layoutWheel(component, false);
}

std::shared_ptr<View> PickerView::viewForRow(int64_t row, int64_t component) {
  loadIfNeeded();
  if (!validComponent(component)) return nullptr;
  auto& rows = wheels_[component].rows;
  auto it = rows.find(row);
  return it == rows.end() ? nullptr : it->second;
}

Rect PickerView::frameOfComponent(int64_t component) {
  loadIfNeeded();
  return validComponent(component) ? wheels_[component].column->frame() : Rect{};
}

Size PickerView::sizeThatFits(Size size) const {
  return {size.width > 0 ? size.width : Screen::main().bounds().width(), kDefaultHeight};
}

void PickerView::layoutSubviews() {
  View::layoutSubviews();
  // reloadAllComponents calls back into this method once loaded_ is set, so the layout work is
  // done there and not twice.
  if (!loaded_) return reloadAllComponents();
  Rect b = bounds();
  auto d = delegate();
  int64_t n = static_cast<int64_t>(wheels_.size());
  std::vector<double> widths(static_cast<size_t>(n), n > 0 ? b.width() / static_cast<double>(n) : 0);
  // Delegate widths count only if every component gets a usable one. A single missing or negative
  // answer puts all columns back to equal shares, such as 100 each for three in a width of 300.
  bool answered = d != nullptr;
  for (int64_t c = 0; c < n && answered; ++c) {
    auto w = d->widthForComponent(*this, c);
    if (w && std::isfinite(*w) && *w >= 0) {
      widths[c] = *w;
    } else {
      answered = false;
    }
  }
  if (!answered) std::fill(widths.begin(), widths.end(), n > 0 ? b.width() / static_cast<double>(n) : 0);
  double total = 0;
  for (double w : widths) total += w;
  // Centres the columns as a group: widths 80 and 100 in 300 start at 60 and 140. Columns wider
  // than the picker start at 0 and are clipped on the right.
  double x = std::max(0.0, (b.width() - total) / 2);
  for (int64_t c = 0; c < n; ++c) {
    wheels_[c].column->setFrame({x, 0, widths[c], b.height()});
    x += widths[c];
    layoutWheel(c, false);
  }
  // The band of the selected rows.
  double rowHeight = n > 0 ? rowHeightForComponent(0) : kDefaultRowHeight;
  // One device pixel, so 0.5 at a scale of 2.
  double hairline = 1 / std::max(1.0, Screen::main().scale());
  if (!bandTop_) {
    bandTop_ = View::make();
    bandBottom_ = View::make();
    for (auto& band : {bandTop_, bandBottom_}) {
      band->setBackgroundColor(Color::grey(0.8));
      band->setUserInteractionEnabled(false);
      addSubview(band);
    }
  }
  bandTop_->setFrame({0, (b.height() - rowHeight) / 2, b.width(), hairline});
  bandBottom_->setFrame({0, (b.height() + rowHeight) / 2 - hairline, b.width(), hairline});
  // Columns added by a later reload would otherwise cover the lines.
  bringSubviewToFront(bandTop_);
  bringSubviewToFront(bandBottom_);
}

void PickerView::layoutWheel(int64_t component, bool freshViews) {
  auto keep = shared_from_this();
  auto& wheel = wheels_[component];
  auto d = delegate();
  Rect column = wheel.column->bounds();
  double rowHeight = rowHeightForComponent(component);
  int64_t rows = selection_.rows(component);
  int64_t selected = std::max<int64_t>(selection_.selectedRow(component), 0);
  // The top of the selected row. With a column height of 200, rows of 40 and no drag it is 80, and
  // the other rows are placed from it.
  double middle = column.height() / 2 - rowHeight / 2 + wheel.drag;
  // The rows whose band reaches into the wheel.
  int64_t reach = static_cast<int64_t>(std::ceil(column.height() / 2 / rowHeight)) + 1;
  int64_t first = std::max<int64_t>(0, selected - reach - static_cast<int64_t>(std::ceil(wheel.drag / rowHeight)));
  int64_t last =
      std::min<int64_t>(rows - 1, selected + reach - static_cast<int64_t>(std::floor(wheel.drag / rowHeight)));
  std::map<int64_t, std::shared_ptr<View>> shown;
  for (int64_t r = first; r <= last; ++r) {
    double y = middle + static_cast<double>(r - selected) * rowHeight;
    if (y + rowHeight <= 0 || y >= column.height()) continue;
    auto old = wheel.rows.find(r);
    std::shared_ptr<View> view = old != wheel.rows.end() ? old->second : nullptr;
    // A row already in sight keeps its view while the wheel moves. On a reload the old view is
    // offered to the delegate for reuse, and a plain title label steps in if no view comes back.
    if (!view || freshViews) {
      std::shared_ptr<View> reusing = view;
      view = d ? d->viewForRow(*this, r, component, reusing) : nullptr;
      if (!view) {
        auto label = Label::make();
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(Font::systemFont(21));
        label->setText(d ? d->titleForRow(*this, r, component) : std::nullopt);
        view = label;
      }
      if (view->superview() != wheel.column) {
        if (reusing && reusing != view) reusing->removeFromSuperview();
        wheel.column->addSubview(view);
      }
    }
    view->setFrame({0, y, column.width(), rowHeight});
    shown[r] = view;
  }
  // Views of rows that left the wheel, or that were replaced, are taken out before the map is
  // swapped.
  for (auto& [r, view] : wheel.rows) {
    auto it = shown.find(r);
    if (it == shown.end() || it->second != view) view->removeFromSuperview();
  }
  wheel.rows = std::move(shown);
}

void PickerView::handlePan(int64_t component, PanGestureRecognizer& pan) {
  if (!validComponent(component)) return;
  auto keep = shared_from_this();
  auto& wheel = wheels_[component];
  double rowHeight = rowHeightForComponent(component);
  int64_t rows = selection_.rows(component);
  int64_t selected = selection_.selectedRow(component);
  if (rows == 0 || selected < 0) return;
  switch (pan.state()) {
    case GestureRecognizer::State::Began:
    case GestureRecognizer::State::Changed: {
      // The wheel goes no further than half a row past either end.
      double down = (static_cast<double>(selected) + 0.5) * rowHeight;
      double up = -(static_cast<double>(rows - 1 - selected) + 0.5) * rowHeight;
      wheel.drag = std::clamp(pan.translation(wheel.column.get()).y, up, down);
      layoutWheel(component, false);
      break;
    }
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled: {
      // A cancelled drag (the touch was taken away) puts the wheel back where it was.
      int64_t target = pan.state() == GestureRecognizer::State::Cancelled
                           ? selected
                           : std::clamp<int64_t>(selected - std::llround(wheel.drag / rowHeight), 0, rows - 1);
      wheel.drag = 0;
      selection_.select(component, target);
      layoutWheel(component, false);
      // Told last, so the delegate finds the new selection and a wheel at rest. A drag that falls
      // back to the same row reports nothing, nor does selectRow.
      if (target != selected)
        if (auto d = delegate()) d->didSelectRow(*this, target, component);
      break;
    }
    default: break;
  }
}

}  // namespace ui
