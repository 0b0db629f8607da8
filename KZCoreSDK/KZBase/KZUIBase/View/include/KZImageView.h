#pragma once
// An image view that loads its image from a URL (through the remote-image facility, with a
// placeholder and option flags) and can fade a freshly loaded image in: once per switching on of
// showAlphaAnimation, from 0 (or from half the target when the image came from the memory cache)
// to valueAlphaAnimation over 0.7 s.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/Error.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/RemoteImage.h"

class KZImageView;

// Stored only: the view calls none of it.
class KZImageViewDelegate {
 public:
  virtual ~KZImageViewDelegate() = default;
};

class KZImageView : public ui::ImageView {
 public:
  using Success = std::function<void(const std::shared_ptr<ui::Image>& image)>;
  // The error of a failed load; a load that cannot start (no usable URL) reports one as well.
  using Failure = std::function<void(const platform::OptionalError& error)>;
  // A URL given as text; anything that does not parse as an absolute URL counts as none.
  using URLArgument = std::optional<std::string>;

  static constexpr const char* kOpacityAnimationKey = "k_KZImageView_Image_Opacity_Animation_Key";
  static constexpr double kFadeSeconds = 0.7;
  static constexpr const char* kErrorDomain = "KZImageViewErrorDomain";

  explicit KZImageView(ui::Rect frame = {});
  explicit KZImageView(std::shared_ptr<ui::Image> image);
  static std::shared_ptr<KZImageView> make(ui::Rect frame = {});
  static std::shared_ptr<KZImageView> make(std::shared_ptr<ui::Image> image);

  // The loading operations; every one ends in the full form.
  void setImageWithURL(URLArgument url);
  void setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder);
  void setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options);
  void setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options, Success success);
  void setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options, Success success,
                       Failure failure);
  void setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options,
                       bool showLoadingIndicator);
  // The full form. The loading-indicator flag has no effect.
  void setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options,
                       bool showLoadingIndicator, Success success, Failure failure);
  // Switch the fade on with its target opacity, then load.
  void setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, bool showAlphaAnimation,
                       float toValueAlphaAnimation);
  void setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options,
                       bool showAlphaAnimation, float toValueAlphaAnimation);
  void setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options,
                       bool showLoadingIndicator, bool showAlphaAnimation, float toValueAlphaAnimation);

  // A value outside 0...1 becomes 1; stored and set as the layer's opacity.
  void setLayerOpacityValue(double value);
  // Removes a running fade and switches the fade off.
  void stopOpacityAnimation();
  // The fade step after a load: `url` is the URL the load completed for.
  void showOpacityAnimation(const std::shared_ptr<ui::Image>& image, const std::optional<std::string>& url,
                            ui::ImageCacheType cacheType);

  const std::optional<std::string>& url() const { return url_; }
  bool loadImage() const { return loadImage_; }
  bool showAlphaAnimation = false;
  double valueAlphaAnimation() const { return valueAlphaAnimation_; }
  std::shared_ptr<ui::Button> imageRetryBtn;
  std::weak_ptr<KZImageViewDelegate> delegate;

 protected:
  void willMoveToSuperview(ui::View* newSuperview) override;

 private:
  void setUp();

  std::optional<std::string> url_;
  bool loadImage_ = false;
  double valueAlphaAnimation_ = 1.0;
};
