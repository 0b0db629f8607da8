#pragma once
// A row of the gateway choice: the gateway's name on white, 45 design points high.
#include <memory>
#include <optional>
#include <string>

#include "ui/RichLabel.h"
#include "ui/TableViewCell.h"

class KZDeviceBindAddGatewayCell : public ui::TableViewCell {
 public:
  KZDeviceBindAddGatewayCell(Style style, const std::string& reuseIdentifier);

  // Stores the name (none shows the empty text) and lays the row out.
  void setGwName(std::optional<std::string> name);
  const std::optional<std::string>& gwName() const { return gwName_; }
  std::shared_ptr<ui::RichLabel> nameLabel() const { return nameLabel_; }

 private:
  std::optional<std::string> gwName_;
  std::shared_ptr<ui::RichLabel> nameLabel_;
};
