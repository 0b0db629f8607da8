#pragma once
// A view whose content scrolls: its content offset is its bounds origin. The base of table and
// collection views.
#include "ui/View.h"

namespace ui {

class ScrollView : public View {
 public:
  using View::View;
  static std::shared_ptr<ScrollView> make(Rect frame = {});
  bool isScrollView() const override { return true; }

  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset) { setBounds({offset, bounds().size}); }
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size) { contentSize_ = size; }

 private:
  Size contentSize_;
};

}  // namespace ui
