/*
 * Loads remote images into an image view and can fade a loaded image in once. All setImageWithURL
 * overloads end in the last one, which drops the former load, shows the placeholder and hands
 * ui::RemoteImage a completion; that completion calls the caller's success or failure and, after a
 * success, the fade. Overloads with an alpha switch arm the fade before loading starts. Leaving
 * the superview cancels the load and disarms the fade.
 */
#include "KZImageView.h"

#include "platform/URL.h"
#include "ui/Animation.h"

KZImageView::KZImageView(ui::Rect frame) : ui::ImageView(frame) { setUp(); }

KZImageView::KZImageView(std::shared_ptr<ui::Image> image) : ui::ImageView(std::move(image)) { setUp(); }

std::shared_ptr<KZImageView> KZImageView::make(ui::Rect frame) { return std::make_shared<KZImageView>(frame); }

std::shared_ptr<KZImageView> KZImageView::make(std::shared_ptr<ui::Image> image) {
  return std::make_shared<KZImageView>(std::move(image));
}

void KZImageView::setUp() {
  setUserInteractionEnabled(true);
  setOpaque(false);
  loadImage_ = false;
  setContentMode(ui::ContentMode::ScaleAspectFit);
  showAlphaAnimation = false;
  valueAlphaAnimation_ = 1.0;
}

void KZImageView::setImageWithURL(URLArgument url) { setImageWithURL(std::move(url), nullptr); }

void KZImageView::setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder) {
  setImageWithURL(std::move(url), std::move(placeholder), 0);
}

void KZImageView::setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options) {
  setImageWithURL(std::move(url), std::move(placeholder), options, false, nullptr, nullptr);
}

void KZImageView::setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options,
                                  Success success) {
  setImageWithURL(std::move(url), std::move(placeholder), options, false, std::move(success), nullptr);
}

void KZImageView::setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options,
                                  Success success, Failure failure) {
  setImageWithURL(std::move(url), std::move(placeholder), options, false, std::move(success), std::move(failure));
}

void KZImageView::setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options,
                                  bool showLoadingIndicator) {
  setImageWithURL(std::move(url), std::move(placeholder), options, showLoadingIndicator, nullptr, nullptr);
}

// Arms the fade for this load. toValue becomes the layer's opacity at once and is also where the
// fade ends. Overloads without showAlpha leave both settings alone, so a fade that was armed but
// has not run yet carries over to the next load.
void KZImageView::setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, bool showAlpha,
                                  float toValue) {
  showAlphaAnimation = showAlpha;
  setLayerOpacityValue(toValue);
  setImageWithURL(std::move(url), std::move(placeholder));
}

void KZImageView::setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options,
                                  bool showAlpha, float toValue) {
  showAlphaAnimation = showAlpha;
  setLayerOpacityValue(toValue);
  setImageWithURL(std::move(url), std::move(placeholder), options, Success{});
}

void KZImageView::setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options,
                                  bool showLoadingIndicator, bool showAlpha, float toValue) {
  showAlphaAnimation = showAlpha;
  setLayerOpacityValue(toValue);
  setImageWithURL(std::move(url), std::move(placeholder), options, showLoadingIndicator);
}

void KZImageView::setImageWithURL(URLArgument url, std::shared_ptr<ui::Image> placeholder, uint32_t options,
                                  bool /*showLoadingIndicator*/, Success success, Failure failure) {
  std::optional<std::string> parsed;
  // A missing URL and one that does not parse are treated alike: parsed stays empty, the
  // placeholder is still shown and no load starts.
  if (url && platform::URL::parse(*url)) parsed = *url;
  // The latest request is remembered so that showOpacityAnimation can tell its completion from one
  // for an earlier URL.
  url_ = parsed;
  loadImage_ = true;
  // The former load is dropped before the new URL is judged, because with an invalid one no new
  // load follows to take its place.
  ui::RemoteImage::cancel(*this);
  setImage(placeholder);
  if (!parsed) {
    // A load that cannot start is still a failure: the caller gets an error to tell it by.
    if (failure) {
      failure(platform::Error(kErrorDomain, -1, {{"msg", "invalid image URL"}, {"url", url.value_or("")}}));
    }
    return;
  }
  std::weak_ptr<KZImageView> weak = std::static_pointer_cast<KZImageView>(shared_from_this());
  ui::RemoteImage::set(
      std::static_pointer_cast<ui::ImageView>(shared_from_this()), parsed, std::move(placeholder), options,
      [weak, success = std::move(success), failure = std::move(failure)](
          const std::shared_ptr<ui::Image>& image, const platform::OptionalError& error, ui::ImageCacheType cacheType,
          const std::string& loaded) {
        // The completion does not keep the view alive. Once the view is gone, neither success nor
        // failure is called.
        auto self = weak.lock();
        if (!self) return;
        if (image && !error) {
          // The callback runs before the fade, so what it changes counts: if it requests another
          // URL, url_ no longer equals the loaded one and no fade is added.
          if (success) success(image);
          self->showOpacityAnimation(image, loaded, cacheType);
          return;
        }
        // An error from the loader is passed on as it is. Code -2 covers a load that ended with
        // neither image nor error, while -1 above means that no load was started.
        if (failure) {
          failure(error ? error
                        : platform::Error(kErrorDomain, -2, {{"msg", "the image did not load"}, {"url", loaded}}));
        }
      });
}

void KZImageView::setLayerOpacityValue(double value) {
  // The test is written as "not in range" so that NaN, which fails every comparison, is caught
  // too. Anything outside 0 to 1 becomes fully opaque: -0.2 gives 1, not 0.
  if (!(value >= 0 && value <= 1)) value = 1;
  valueAlphaAnimation_ = value;
  layer()->setOpacity(value);
}

// Besides removing a running fade this switches showAlphaAnimation off, so another fade needs the
// flag set again.
void KZImageView::stopOpacityAnimation() {
  if (layer()->animationForKey(kOpacityAnimationKey)) layer()->removeAnimationForKey(kOpacityAnimationKey);
  showAlphaAnimation = false;
}

void KZImageView::showOpacityAnimation(const std::shared_ptr<ui::Image>& image, const std::optional<std::string>& url,
                                       ui::ImageCacheType cacheType) {
  // The flag has to be read before stopOpacityAnimation, which clears it.
  if (!showAlphaAnimation) return;
  stopOpacityAnimation();  // the fade runs once per switching on
  if (!(valueAlphaAnimation_ >= 0 && valueAlphaAnimation_ <= 1)) valueAlphaAnimation_ = 1;
  // An image from the memory cache starts half visible, others start from nothing: with a final
  // value of 0.8 the fade runs from 0.4 or from 0.
  const double from = cacheType == ui::ImageCacheType::Memory ? valueAlphaAnimation_ / 2 : 0;
  // A completion for an older URL does not fade.
  if (image && url && url_ && *url == *url_) {
    auto fade = ui::BasicAnimation::make("opacity");
    fade->fromValue = from;
    fade->toValue = valueAlphaAnimation_;
    fade->duration = kFadeSeconds;
    fade->speed = 1;
    fade->timingFunction = ui::TimingFunction::Linear;
    layer()->addAnimation(fade, kOpacityAnimationKey);
  } else {
    setNeedsDisplay();
  }
}

void KZImageView::willMoveToSuperview(ui::View* newSuperview) {
  ui::ImageView::willMoveToSuperview(newSuperview);
  // A null superview means the view is being removed; moving to another parent leaves load and
  // fade running.
  if (newSuperview) return;
  // loadImage_ turns true with the first request and is not reset here, so only a view that was
  // never given a URL skips the cancel.
  if (loadImage_) ui::RemoteImage::cancel(*this);
  stopOpacityAnimation();
}
