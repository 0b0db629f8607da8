#pragma once
// A picker: wheels (components) of rows side by side, each with one selected row shown in the
// band across the middle. The data source gives the counts; the delegate the rows (a view, else
// a title), their height and the components' widths. Every layout of a component asks the
// delegate for a fresh view of each row in sight (the view it gave before is offered for reuse).
// Dragging a wheel moves its rows; on release it settles on the nearest row, which becomes the
// selected one, and the delegate hears didSelectRow. Selections survive reloads (ui/PickerSelection.h);
// an empty component has the selected row -1.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/PanGestureRecognizer.h"
#include "ui/PickerSelection.h"
#include "ui/View.h"

namespace ui {

class PickerView;

class PickerViewDataSource {
 public:
  virtual ~PickerViewDataSource() = default;
  virtual int64_t numberOfComponents(PickerView& picker) = 0;
  virtual int64_t numberOfRowsInComponent(PickerView& picker, int64_t component) = 0;
};

// Every operation is optional; nothing means "not answered".
class PickerViewDelegate {
 public:
  virtual ~PickerViewDelegate() = default;
  virtual std::optional<double> rowHeightForComponent(PickerView& /*picker*/, int64_t /*component*/) {
    return std::nullopt;
  }
  virtual std::optional<double> widthForComponent(PickerView& /*picker*/, int64_t /*component*/) {
    return std::nullopt;
  }
  // A view for the row; reusing is the view this row had before, if any.
  virtual std::shared_ptr<View> viewForRow(PickerView& /*picker*/, int64_t /*row*/, int64_t /*component*/,
                                           const std::shared_ptr<View>& /*reusing*/) {
    return nullptr;
  }
  virtual std::optional<std::string> titleForRow(PickerView& /*picker*/, int64_t /*row*/, int64_t /*component*/) {
    return std::nullopt;
  }
  virtual void didSelectRow(PickerView& /*picker*/, int64_t /*row*/, int64_t /*component*/) {}
};

class PickerView : public View {
 public:
  // The platform's row height when the delegate gives none, and the picker's usual height.
  static constexpr double kDefaultRowHeight = 32;
  static constexpr double kDefaultHeight = 216;

  explicit PickerView(Rect frame = {});
  static std::shared_ptr<PickerView> make(Rect frame = {});
  ~PickerView() override;

  std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<PickerViewDataSource>& dataSource);
  std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate);

  int64_t numberOfComponents();
  int64_t numberOfRowsInComponent(int64_t component);
  double rowHeightForComponent(int64_t component);
  void reloadAllComponents();
  void reloadComponent(int64_t component);
  // Selects a row without telling the delegate; a row out of range is refused with a warning.
  void selectRow(int64_t row, int64_t component, bool animated);
  int64_t selectedRowInComponent(int64_t component);
  // The view shown for a row in sight, else nothing.
  std::shared_ptr<View> viewForRow(int64_t row, int64_t component);
  // The frame of a component's wheel, in the picker's coordinates.
  Rect frameOfComponent(int64_t component);

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;

 private:
  struct Wheel {
    std::shared_ptr<View> column;
    std::shared_ptr<PanGestureRecognizer> pan;
    std::map<int64_t, std::shared_ptr<View>> rows;  // row -> view in sight
    double drag = 0;                                // points the rows are moved by a drag
  };
  void loadIfNeeded();
  void reload(int64_t component);
  void layoutWheel(int64_t component, bool freshViews);
  void handlePan(int64_t component, PanGestureRecognizer& pan);
  bool validComponent(int64_t component) const;

  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  PickerSelection selection_;
  std::vector<Wheel> wheels_;
  bool loaded_ = false;
  std::shared_ptr<View> bandTop_;
  std::shared_ptr<View> bandBottom_;
};

}  // namespace ui
