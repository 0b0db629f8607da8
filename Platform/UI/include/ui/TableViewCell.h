#pragma once
// A row of a table view: a content view that holds what the row shows, an optional accessory at
// its right, a background that shows its highlight and selection, and the separator line that the
// table draws under it. Cells are made by the table's registered factories and reused by their
// reuse identifier once scrolled out of sight.
#include <memory>
#include <optional>
#include <string>

#include "ui/View.h"

namespace ui {

class TableView;

class TableViewCell : public View {
 public:
  enum class Style { Default, Value1, Value2, Subtitle };
  enum class SelectionStyle { None, Blue, Gray, Default };
  enum class AccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
  // Width the platform gives a standard accessory at the right of a row.
  static constexpr double kAccessoryWidth = 33;

  explicit TableViewCell(Style style = Style::Default, std::optional<std::string> reuseIdentifier = std::nullopt);
  static std::shared_ptr<TableViewCell> make(Style style = Style::Default,
                                             std::optional<std::string> reuseIdentifier = std::nullopt);

  Style style() const { return style_; }
  const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }

  // The view that holds the row's content: the cell's bounds less the accessory. Made on first use.
  std::shared_ptr<View> contentView();
  // Behind the content; the selected one replaces it while the row is highlighted or selected.
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);

  SelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(SelectionStyle style);
  AccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(AccessoryType type);
  // A view of the caller's in place of the standard accessory.
  std::shared_ptr<View> accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> view);

  bool isHighlighted() const { return highlighted_; }
  bool isSelected() const { return selected_; }
  // Subclasses override these to show their own highlight; the default shows the selected
  // background (for a selection style other than none), fading out when animated.
  virtual void setHighlighted(bool highlighted, bool animated);
  virtual void setSelected(bool selected, bool animated);
  void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
  void setSelected(bool selected) { setSelected(selected, false); }

  // Called before the table hands the cell out again: ends its highlight and selection.
  virtual void prepareForReuse();

  // The separator line under the row (the table shows or hides it and sets its inset).
  std::shared_ptr<View> separatorView();
  // The table that made or shows this cell (a cell belongs to one table at a time).
  std::shared_ptr<TableView> tableView() const { return table_.lock(); }

  void layoutSubviews() override;

 private:
  friend class TableView;
  void updateSelectionLook(bool animated);
  bool showsSelection() const { return (highlighted_ || selected_) && selectionStyle_ != SelectionStyle::None; }
  std::shared_ptr<View> standardAccessory();

  Style style_;
  std::optional<std::string> reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  std::shared_ptr<View> defaultSelectedBackground_;
  std::shared_ptr<View> accessoryView_;
  std::shared_ptr<View> standardAccessory_;
  std::shared_ptr<View> separator_;
  SelectionStyle selectionStyle_ = SelectionStyle::Default;
  AccessoryType accessoryType_ = AccessoryType::None;
  bool highlighted_ = false;
  bool selected_ = false;
  std::weak_ptr<TableView> table_;
};

}  // namespace ui
