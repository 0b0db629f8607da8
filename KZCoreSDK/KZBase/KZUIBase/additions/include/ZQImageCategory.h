#pragma once
// Image operations for host applications: a blur with tint, saturation change and mask; scaled,
// cropped, turned and resized copies; images made from a colour or a text; several images merged
// under a logo; rounded and round images; and a lookup of an image name's variant. Every
// operation returns a new image, or nothing when it cannot make one: failures never throw.
// Drawing happens on the calling thread; the operations keep no state.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/View.h"

class ZQImageCategory {
 public:
  using ImagePtr = std::shared_ptr<ui::Image>;

  // The host's image of the name; "a.b" is looked up as "a_7.b".
  static ImagePtr imageForOSWithName(const std::string& name);
  // Always nothing.
  static ImagePtr placeholderForSize(ui::Size size);
  // A picture of a web view's content needs a browser engine, which the kit does not have on
  // Linux: always nothing.
  static ImagePtr imageFromWebView(const std::shared_ptr<ui::View>& webView);
  // The text at (0, 0) in the system font of the size, on a square canvas of that side.
  static ImagePtr imageFromText(const std::string& text, double fontSize);
  static ImagePtr imageFromColor(const ui::Color& color, ui::Size size);
  // An upright copy no larger than the size, keeping its aspect ratio.
  static ImagePtr scaledCopyOfSize(ui::Size maximum, const ImagePtr& image);
  // An upright copy whose shorter side is aimed at `side`.
  static ImagePtr photographImage(const ImagePtr& image, double side);
  // The images one above the other, the first at the bottom, on white, with the logo in the
  // bottom-left corner. Nothing for an empty list.
  static ImagePtr mergeImages(const std::vector<ImagePtr>& images, const ImagePtr& logo);
  // The same from encoded images, each passed once through JPEG at quality 0.6; elements that
  // are not images are skipped.
  static ImagePtr mergeImagesData(const std::vector<platform::Bytes>& data, const ImagePtr& logo);
  // A filled ellipse with a 0.5-point outline filling the size.
  static ImagePtr zq_roundImageWithFillColor(const ui::Color& fill, const ui::Color& stroke, ui::Size size);

  // Blur (radius in points), saturation change and tint over the image; the blur shows only
  // inside the mask when one is given. Nothing (and a log line) for an image smaller than 1 x 1
  // point. A saturation change without a blur is not drawn.
  static ImagePtr applyBlurWithRadius(const ImagePtr& image, double blurRadius, std::optional<ui::Color> tintColor,
                                      double saturationDeltaFactor, const ImagePtr& maskImage);
  static ImagePtr rescaleImageToSize(const ImagePtr& image, ui::Size size);
  static ImagePtr zq_resizedImageWithSize(const ImagePtr& image, ui::Size size, double scale);
  static ImagePtr zq_resizedImageWithSize(const ImagePtr& image, ui::Size size);
  // The part of the image under the rectangle (in points), at scale 1.
  static ImagePtr cropImageToRect(const ImagePtr& image, const ui::Rect& rect);
  static ui::Size calculateNewSizeForCroppingBox(const ImagePtr& image, ui::Size box);
  static ImagePtr cropCenterAndScaleImageToSize(const ImagePtr& image, ui::Size size);
  static ui::Rect convertCropRect(const ImagePtr& image, const ui::Rect& rect);
  // The bitmap's pixels inside the rectangle (in pixels), at scale 1 with the image's orientation.
  static ImagePtr croppedImage(const ImagePtr& image, const ui::Rect& rect);
  // The image fitted into the size, centred on black, turned as the orientation says.
  static ImagePtr resizedImage(const ImagePtr& image, ui::Size newSize, ui::ImageOrientation orientation);
  // The image over the size (whole pixels, scale 1) with rounded corners; a radius larger than
  // half the shorter side is taken as that half.
  static ImagePtr zq_roundedImageWithSize(const ImagePtr& image, ui::Size size, double cornerRadius);
};
