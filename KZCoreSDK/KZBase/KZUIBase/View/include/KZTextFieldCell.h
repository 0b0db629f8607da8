#pragma once
// A row for naming something: a title, a thin vertical separator and a text field. nowText
// follows what the user types in this row's field (and only this row's). Laid out for a row of 70
// design points.
#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "ui/RichLabel.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"

class KZTextFieldCell : public ui::TableViewCell, public ui::TextFieldDelegate {
 public:
  static constexpr const char* kPlaceholder = "自定义名称";

  KZTextFieldCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier);
  // Made through make() (or a table's registration), which makes the cell its field's delegate.
  static std::shared_ptr<KZTextFieldCell> make(std::optional<std::string> reuseIdentifier = std::nullopt);
  // Stops observing the text fields.
  ~KZTextFieldCell() override;

  const std::string& title() const { return title_; }
  // An empty title leaves the row without one.
  void setTitle(std::string title);
  const std::string& nowText() const { return nowText_; }
  void setNowText(std::string text);
  bool editable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  // Starts (true) or ends (false) editing in the field.
  void beginEditing(bool begin);

  std::shared_ptr<ui::RichLabel> titleLabel() const { return titleLabel_; }
  std::shared_ptr<ui::View> sep() const { return sep_; }
  std::shared_ptr<ui::TextField> textField() const { return textField_; }

  bool textFieldShouldBeginEditing(ui::TextField& field) override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  void didMoveToSuperview() override;

 private:
  void setupSubViews();
  void adoptField();

  std::string title_;
  std::string nowText_;
  bool editable_ = true;
  std::shared_ptr<ui::RichLabel> titleLabel_;
  std::shared_ptr<ui::View> sep_;
  std::shared_ptr<ui::TextField> textField_;
  platform::ObserverToken observer_;
};
