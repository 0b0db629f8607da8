#pragma once
// A row of a popover menu: the entry's image and title in a button that does not take touches,
// and a hairline at the row's bottom.
#include <memory>
#include <optional>
#include <string>

#include "PopoverAction.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/TableViewCell.h"

// The row layout, in points.
extern "C" {
extern const float PopoverViewCellHorizontalMargin;  // 15
extern const float PopoverViewCellVerticalMargin;    // 3
extern const float PopoverViewCellTitleLeftEdge;     // 8
}

class PopoverViewCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "_PopoverCellReuseId";

  PopoverViewCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier);

  std::shared_ptr<ui::Button> button() const { return button_; }
  std::shared_ptr<ui::View> bottomLine() const { return bottomLine_.lock(); }
  unsigned style() const { return style_; }

  void setAction(const PopoverAction& action);
  void showBottomLine(bool show);
  // Line and title colours of the style: 0 light, anything else dark.
  void setStyle(unsigned style);

  static ui::Font titleFont();
  static ui::Color bottomLineColorForStyle(unsigned style);

  void setHighlighted(bool highlighted, bool animated) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::Button> button_;
  std::weak_ptr<ui::View> bottomLine_;
  unsigned style_ = 0;
};
