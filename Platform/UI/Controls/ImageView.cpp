/*
 * Displays an image, or its highlighted variant, placed by the content mode. Changes only ask for
 * a redraw; sizes and drawing go through currentImage, so they agree on which image counts.
 * RemoteImage may be filling the view, hence the cancel on destruction.
 */
#include "ui/ImageView.h"

#include "ui/Canvas.h"
#include "ui/RemoteImage.h"

namespace ui {

ImageView::ImageView(Rect frame) : View(frame) {
  setOpaque(false);
  setUserInteractionEnabled(false);
}

// The frame is computed from the image before the body moves the pointer away; a null image gives
// an empty frame.
ImageView::ImageView(std::shared_ptr<Image> image) : ImageView(image ? Rect({0, 0}, image->size()) : Rect()) {
  image_ = std::move(image);
}

// Requests are keyed by the view's address, so an entry left behind could be taken for that of a
// later view at the same address.
ImageView::~ImageView() { RemoteImage::cancel(*this); }

std::shared_ptr<ImageView> ImageView::make(Rect frame) { return std::make_shared<ImageView>(frame); }

std::shared_ptr<ImageView> ImageView::make(std::shared_ptr<Image> image) {
  return std::make_shared<ImageView>(std::move(image));
}

void ImageView::setImage(std::shared_ptr<Image> image) {
  if (image == image_) return;
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setHighlightedImage(std::shared_ptr<Image> image) {
  highlightedImage_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  setNeedsDisplay();
}

std::shared_ptr<Image> ImageView::currentImage() const {
  return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

Size ImageView::intrinsicContentSize() const {
  auto image = currentImage();
  return image ? image->size() : Size{kNoIntrinsicMetric, kNoIntrinsicMetric};
}

Size ImageView::sizeThatFits(Size /*size*/) const {
  auto image = currentImage();
  return image ? image->size() : bounds().size;
}

void ImageView::draw(Canvas& canvas, const Rect& /*rect*/) {
  auto image = currentImage();
  if (!image) return;
  Rect target = contentRect(contentMode(), image->size(), bounds());
  // A template image is painted in the tint colour; others are drawn as they are.
  if (image->isTemplate()) {
    canvas.drawImage(*image, target, tintColor());
  } else {
    canvas.drawImage(*image, target);
  }
}

}  // namespace ui
