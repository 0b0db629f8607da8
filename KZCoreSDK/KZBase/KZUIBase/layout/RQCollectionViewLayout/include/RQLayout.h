#pragma once
// A layout calculator that knows nothing of views: from a container size, spacings, insets and its
// delegate's answers it computes one frame for every section header, item and footer, and the
// extent of the content.
//
// Sections are columns side by side with items running downward (layoutDirection 0), or rows one
// below the other with items running to the right (any other direction). Items are scaled to the
// section's side, keeping their aspect, unless absoluteSize is on; lineBreak wraps items into further
// lines at the container's edge; alignCenter and verticleAlignCenter move the finished frames.
//
// Below, "along F" is the direction the elements of one line follow each other (y for columns, x for
// rows) and "along S" the direction sections and wrapped lines stack in.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "RQLayoutDelegate.h"
#include "ui/Geometry.h"

// One element of a calculated layout.
struct RQLayoutElement {
  enum class Kind { Cell, Header, Footer };
  Kind kind = Kind::Cell;
  ui::IndexPath indexPath;  // item 0 for headers and footers
  ui::Rect frame;
  bool operator==(const RQLayoutElement&) const = default;
};

class RQLayout {
 public:
  RQLayout() = default;

  // Kept weakly: a layout never keeps its delegate alive.
  std::shared_ptr<RQLayoutDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<RQLayoutDelegate>& delegate) { delegate_ = delegate; }

  ui::Size containerSize() const { return containerSize_; }
  void setContainerSize(ui::Size size) { containerSize_ = size; }
  // Gap between consecutive elements of one line (header, items, footer).
  double itemSpace() const { return itemSpace_; }
  void setItemSpace(double space) { itemSpace_ = space; }
  // Gap between wrapped lines; also counted between sections when the section side is derived.
  double LineSpacing() const { return lineSpacing_; }
  void setLineSpacing(double spacing) { lineSpacing_ = spacing; }
  double sectionSpacing() const { return sectionSpacing_; }
  void setSectionSpacing(double spacing) { sectionSpacing_ = spacing; }
  // The content's margins. With absolute sides and no line break, a calculation shares the room the
  // sections leave along S between the two insets along S in their ratio, and keeps the result.
  ui::EdgeInsets sectionInset() const { return sectionInset_; }
  void setSectionInset(ui::EdgeInsets inset) { sectionInset_ = inset; }
  bool lineBreak() const { return lineBreak_; }
  void setLineBreak(bool on) { lineBreak_ = on; }
  bool alignCenter() const { return alignCenter_; }
  void setAlignCenter(bool on) { alignCenter_ = on; }
  int64_t layoutDirection() const { return layoutDirection_; }
  void setLayoutDirection(int64_t direction) { layoutDirection_ = direction; }
  bool verticleAlignCenter() const { return verticleAlignCenter_; }
  void setVerticleAlignCenter(bool on) { verticleAlignCenter_ = on; }
  bool absoluteSize() const { return absoluteSize_; }
  void setAbsoluteSize(bool on) { absoluteSize_ = on; }

  // Results of the last calculation; the cursor holds its last position.
  double contentWidth() const { return contentWidth_; }
  double contentHeight() const { return contentHeight_; }
  double xOffset() const { return xOffset_; }
  double yOffset() const { return yOffset_; }

  // Section by section: the header, the items in order, the footer. Nothing without a delegate that
  // tells the number of sections, or with 0 sections; every call asks the delegate afresh.
  std::optional<std::vector<RQLayoutElement>> calculateAttributes();

 private:
  void shareSpareRoom(double spare, bool rows);

  std::weak_ptr<RQLayoutDelegate> delegate_;
  ui::Size containerSize_;
  double itemSpace_ = 0;
  double lineSpacing_ = 0;
  double sectionSpacing_ = 0;
  ui::EdgeInsets sectionInset_;
  bool lineBreak_ = false;
  bool alignCenter_ = false;
  int64_t layoutDirection_ = 0;
  bool verticleAlignCenter_ = false;
  bool absoluteSize_ = false;
  double contentWidth_ = 0;
  double contentHeight_ = 0;
  double xOffset_ = 0;
  double yOffset_ = 0;
  size_t lastCount_ = 0;  // elements of the last calculation, to size the next result at once
};
