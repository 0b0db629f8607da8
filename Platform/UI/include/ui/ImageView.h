#pragma once
// An image view: shows an image in its bounds by its content mode. Template images (and any
// image while the view's rendering asks for it) show only their shape, in the view's tint colour.
// Made with an image, the view takes the image's size.
#include <memory>

#include "ui/Image.h"
#include "ui/View.h"

namespace ui {

class ImageView : public View {
 public:
  explicit ImageView(Rect frame = {});
  // A view at (0, 0) the size of the image.
  explicit ImageView(std::shared_ptr<Image> image);
  static std::shared_ptr<ImageView> make(Rect frame = {});
  static std::shared_ptr<ImageView> make(std::shared_ptr<Image> image);
  // Cancels the view's remote-image load, if one runs (ui/RemoteImage.h).
  ~ImageView() override;

  std::shared_ptr<Image> image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  std::shared_ptr<Image> highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<Image> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  // The image drawn now (the highlighted one while highlighted, when there is one).
  std::shared_ptr<Image> currentImage() const;

  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size size) const override;
  void draw(Canvas& canvas, const Rect& rect) override;

 protected:
  void tintColorDidChange() override { setNeedsDisplay(); }

 private:
  std::shared_ptr<Image> image_;
  std::shared_ptr<Image> highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace ui
