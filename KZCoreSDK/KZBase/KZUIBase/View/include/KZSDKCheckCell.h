#pragma once
// A table row for one step of a running procedure: the step's title, with a grey spinner at the
// right while the step is pending and a check mark once it is done. A fresh cell shows neither
// until its state is first set. Laid out for a row of 45 design points.
#include <memory>
#include <optional>
#include <string>

#include "ui/ActivityIndicator.h"
#include "ui/ImageView.h"
#include "ui/RichLabel.h"
#include "ui/TableViewCell.h"

class KZSDKCheckCell : public ui::TableViewCell {
 public:
  KZSDKCheckCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier);
  static std::shared_ptr<KZSDKCheckCell> make(std::optional<std::string> reuseIdentifier = std::nullopt);

  const std::string& nowTitle() const { return nowTitle_; }
  // A missing title lays out three spaces.
  void setNowTitle(const std::optional<std::string>& title);
  bool checked() const { return checked_; }
  void setChecked(bool checked);

  std::shared_ptr<ui::RichLabel> titleLabel() const { return titleLabel_; }
  std::shared_ptr<ui::ImageView> checkImageView() const { return checkImageView_; }
  std::shared_ptr<ui::ActivityIndicator> activityView() const { return activityView_; }

  // The spinner and the check mark keep to the right edge whatever width the row gets later.
  void layoutSubviews() override;

 private:
  void layOutTitle();
  void placeMarks();

  std::string nowTitle_;
  bool checked_ = false;
  std::shared_ptr<ui::RichLabel> titleLabel_;
  std::shared_ptr<ui::ImageView> checkImageView_;
  std::shared_ptr<ui::ActivityIndicator> activityView_;
};
