#pragma once
// Where one element of a collection view goes: a cell, or a supplementary view of a kind (section
// headers and footers). Layouts hand these out as shared objects and may keep and change the ones
// they cached; the collection view reads them when it places its views.
#include <memory>
#include <optional>
#include <string>

#include "ui/Geometry.h"
#include "ui/IndexPath.h"

namespace ui {

enum class ElementCategory { Cell, SupplementaryView, DecorationView };

// The kinds of the supplementary views that flow-like layouts put around a section.
inline constexpr const char* kCollectionElementKindSectionHeader = "CollectionElementKindSectionHeader";
inline constexpr const char* kCollectionElementKindSectionFooter = "CollectionElementKindSectionFooter";

class LayoutAttributes {
 public:
  static std::shared_ptr<LayoutAttributes> forCell(IndexPath indexPath);
  static std::shared_ptr<LayoutAttributes> forSupplementaryView(std::string kind, IndexPath indexPath);
  // A new object with the same values.
  std::shared_ptr<LayoutAttributes> copy() const { return std::make_shared<LayoutAttributes>(*this); }

  IndexPath indexPath;
  ElementCategory category = ElementCategory::Cell;
  // The kind of a supplementary view; nothing for a cell.
  std::optional<std::string> elementKind;
  Rect frame;
  AffineTransform transform;
  double alpha = 1;
  int64_t zIndex = 0;
  bool hidden = false;

  Point center() const { return frame.center(); }
  void setCenter(Point center) { frame.origin = {center.x - frame.width() / 2, center.y - frame.height() / 2}; }
  Size size() const { return frame.size; }
  void setSize(Size size) {
    Point c = center();
    frame.size = size;
    setCenter(c);
  }
  bool isCell() const { return category == ElementCategory::Cell; }
};

}  // namespace ui
