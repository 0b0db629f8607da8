// The URL image view over an injected loader: what it shows while loading, its failures, and the
// fade that runs once per switching on.
#include <gtest/gtest.h>

#include "KZImageView.h"
#include "ScreenFixture.h"
#include "TempRoot.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/Canvas.h"

namespace {

// Answers each load when the test says so.
class FakeLoader : public ui::RemoteImageLoader {
 public:
  // Shared between the test, which completes it, and the cancel function handed to the view, which
  // marks it.
  struct Request {
    std::string url;
    Completion completion;
    bool cancelled = false;
  };
  std::vector<std::shared_ptr<Request>> requests;
  // Nothing is answered here: the completion is stored until a test calls it. The returned
  // function holds its own reference to the request, so cancelling stays valid whatever happens to
  // the list. It merely sets the flag and does not call the completion.
  std::function<void()> load(const std::string& url, Completion completion) override {
    auto r = std::make_shared<Request>(Request{url, std::move(completion)});
    requests.push_back(r);
    return [r] { r->cancelled = true; };
  }
};

// Scale 1 makes 4 points 4 pixels, the width the load test expects after decoding.
platform::Bytes pngOf(const ui::Color& color) {
  auto canvas = ui::Canvas::make({4, 4}, false, 1);
  canvas->fillRect({0, 0, 4, 4}, color);
  return *canvas->makeImage()->pngData();
}

// Puts the fake loader behind the process-wide image manager and a 40 x 40 view into the window.
// Tests set a URL, take the resulting request with nextRequest() or answer(), and look at the view
// afterwards.
class KZImageViewTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    ui::RemoteImageManager::shared().setLoader(loader);
    // The manager is shared by all tests; a picture left in memory would be shown without any
    // request, and a test waiting for one would time out.
    ui::RemoteImageManager::shared().clearMemory();
    view = KZImageView::make({0, 0, 40, 40});
    window->addSubview(view);
    // One pixel wide, unlike the 4 x 4 answers, and compared by pointer, so it cannot be mistaken
    // for a loaded picture.
    placeholder = ui::Image::fromPixels(1, 1, {0, 0, 0, 255});
  }
  void TearDown() override {
    // Takes the fake loader out of the shared manager, so later tests do not reach this one's
    // requests.
    ui::RemoteImageManager::shared().setLoader(nullptr);
    ui::RemoteImageManager::shared().clearMemory();
    ScreenFixture::TearDown();
  }
  // The next request, once the disk cache has been asked (off the main thread).
  std::shared_ptr<FakeLoader::Request> nextRequest() {
    // Requests are handed out in order, each once: with taken at 1, this waits for a second
    // request and returns requests[1]. On a timeout the expectation fails and the result is null.
    EXPECT_TRUE(runUntil([&] { return loader->requests.size() > taken; }));
    return taken < loader->requests.size() ? loader->requests[taken++] : nullptr;
  }
  // Answers the next request with a picture and waits for the view to get it.
  void answer(const platform::Bytes& data) {
    auto request = nextRequest();
    ASSERT_TRUE(request);
    // Remembered before completing, because the wait ends when the view's image pointer differs
    // from it. The answer must therefore lead to a new image object.
    auto before = view->image();
    request->completion(data, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return view->image() != before; }));
  }
  static bool runUntil(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, 10); }

  kztest::TempRoot root;
  platform::ManualClockGuard clock;
  std::shared_ptr<FakeLoader> loader = std::make_shared<FakeLoader>();
  std::shared_ptr<KZImageView> view;
  std::shared_ptr<ui::Image> placeholder;
  // Index of the first request not yet handed out by nextRequest(); tests that read the list
  // directly leave it alone.
  size_t taken = 0;
};

TEST_F(KZImageViewTest, StartsAsTheViewOfRemoteImagesShouldBe) {
  EXPECT_TRUE(view->isUserInteractionEnabled());
  EXPECT_FALSE(view->isOpaque());
  EXPECT_EQ(view->contentMode(), ui::ContentMode::ScaleAspectFit);
  EXPECT_FALSE(view->loadImage());
  EXPECT_FALSE(view->showAlphaAnimation);
  EXPECT_DOUBLE_EQ(view->valueAlphaAnimation(), 1.0);
}

TEST_F(KZImageViewTest, OpacityValuesOutsideTheRangeBecomeOne) {
  // Out-of-range values are not clamped to the nearer end: -0.2 gives 1, not 0.
  for (double value : {1.5, -0.2}) {
    view->setLayerOpacityValue(value);
    EXPECT_DOUBLE_EQ(view->valueAlphaAnimation(), 1.0) << value;
    EXPECT_DOUBLE_EQ(view->layer()->opacity(), 1.0) << value;
  }
  view->setLayerOpacityValue(0.4);
  EXPECT_DOUBLE_EQ(view->layer()->opacity(), 0.4);
}

TEST_F(KZImageViewTest, TextThatIsNoURLFailsWithAnErrorAndKeepsThePlaceholder) {
  // The outer optional tells whether the callback ran, the inner one whether it carried an error.
  std::optional<platform::OptionalError> failed;
  view->setImageWithURL("not a url", placeholder, 0, nullptr, [&](const platform::OptionalError& e) { failed = e; });
  // No run loop turns in between, so the failure has to be reported before setImageWithURL
  // returns.
  ASSERT_TRUE(failed);
  ASSERT_TRUE(*failed);
  EXPECT_EQ((*failed)->domain, KZImageView::kErrorDomain);
  EXPECT_EQ(view->image(), placeholder);
  // Set even though the text was rejected and no request was made, so it does not tell that an
  // image arrived.
  EXPECT_TRUE(view->loadImage());
  EXPECT_FALSE(view->url());
  EXPECT_TRUE(loader->requests.empty());
}

TEST_F(KZImageViewTest, LoadShowsThePlaceholderThenTheImageAndCallsSuccess) {
  std::shared_ptr<ui::Image> got;
  view->setImageWithURL("https://img.example/a.png", placeholder, 0,
                        [&](const std::shared_ptr<ui::Image>& image) { got = image; });
  EXPECT_EQ(view->image(), placeholder);
  EXPECT_EQ(view->url(), "https://img.example/a.png");
  answer(pngOf(ui::Color::white()));
  ASSERT_TRUE(got);
  // The callback and the view share one image object, not two decoded copies.
  EXPECT_EQ(view->image(), got);
  EXPECT_EQ(got->pixelWidth(), 4);
}

TEST_F(KZImageViewTest, FailuresAlwaysCarryAnError) {
  std::vector<platform::OptionalError> errors;
  auto failure = [&](const platform::OptionalError& e) { errors.push_back(e); };
  view->setImageWithURL("https://img.example/broken.png", placeholder, 0, nullptr, failure);
  // The loader reports success here, but the bytes are no picture; the error has to arise when
  // they are decoded.
  nextRequest()->completion(platform::Bytes{'n', 'o', 'p', 'e'}, std::nullopt);
  ASSERT_TRUE(runUntil([&] { return errors.size() == 1; }));
  view->setImageWithURL("https://img.example/gone.png", placeholder, 0, nullptr, failure);
  // Here the loader itself fails, and its own error must come through, code 404 included.
  nextRequest()->completion(std::nullopt, platform::Error("Net", 404));
  ASSERT_TRUE(runUntil([&] { return errors.size() == 2; }));
  EXPECT_TRUE(errors[0]);
  ASSERT_TRUE(errors[1]);
  EXPECT_EQ(errors[1]->code, 404);
  EXPECT_EQ(view->image(), placeholder);
}

TEST_F(KZImageViewTest, FadeRunsOncePerSwitchingOn) {
  view->setImageWithURL("https://img.example/1.png", placeholder, true, 0.8f);
  answer(pngOf(ui::Color::white()));
  auto fade = view->layer()->animationForKey(KZImageView::kOpacityAnimationKey);
  ASSERT_TRUE(fade);
  auto basic = std::dynamic_pointer_cast<ui::BasicAnimation>(fade);
  // A picture that came through the loader fades in from 0; the one from the memory cache further
  // down starts at 0.4.
  EXPECT_EQ(std::get<double>(basic->fromValue), 0);
  // The target opacity is taken in single precision.
  EXPECT_DOUBLE_EQ(std::get<double>(basic->toValue), 0.8f);
  EXPECT_DOUBLE_EQ(basic->duration, KZImageView::kFadeSeconds);
  // The switch is used up by this fade, which is why the second image below appears without one.
  EXPECT_FALSE(view->showAlphaAnimation);
  // 0.35 s is half of the 0.7 s fade, giving 0.4 of the target 0.8. The 0.4 s added next brings
  // the clock to 0.75 s, past the end.
  clock->advance(0.35);
  // Linear: halfway in time, halfway in opacity.
  EXPECT_NEAR(view->layer()->presentationOpacity(), 0.4, 1e-6);
  clock->advance(0.4);
  EXPECT_FALSE(view->layer()->isAnimating(KZImageView::kOpacityAnimationKey));

  // The next image comes without a fade...
  view->setImageWithURL("https://img.example/2.png", placeholder);
  answer(pngOf(ui::Color::black()));
  EXPECT_FALSE(view->layer()->animationForKey(KZImageView::kOpacityAnimationKey));
  // ...unless switched on again; from the memory cache it starts at half the target.
  view->setImageWithURL("https://img.example/1.png", placeholder, true, 0.8f);
  // No answer() is needed: 1.png is still in memory, so the fade is already there when the call
  // returns.
  auto again =
      std::dynamic_pointer_cast<ui::BasicAnimation>(view->layer()->animationForKey(KZImageView::kOpacityAnimationKey));
  ASSERT_TRUE(again);
  EXPECT_DOUBLE_EQ(std::get<double>(again->fromValue), 0.8f / 2);
}

TEST_F(KZImageViewTest, CompletionOfAnOlderURLDoesNotFade) {
  view->showAlphaAnimation = true;
  view->setImageWithURL("https://img.example/new.png");
  // Called by hand as a late completion would: its URL differs from the one the view now wants, so
  // no fade may start, yet the switch ends up off.
  view->showOpacityAnimation(placeholder, "https://img.example/old.png", ui::ImageCacheType::None);
  EXPECT_FALSE(view->layer()->animationForKey(KZImageView::kOpacityAnimationKey));
  EXPECT_FALSE(view->showAlphaAnimation);
}

TEST_F(KZImageViewTest, LeavingTheScreenCancelsTheLoad) {
  view->setImageWithURL("https://img.example/slow.png", placeholder);
  // Waits until the load has reached the loader; before that there would be no request to see
  // cancelled.
  auto request = nextRequest();
  view->removeFromSuperview();
  EXPECT_TRUE(request->cancelled);
  // A newer load replaces the older one.
  window->addSubview(view);
  // Memory-only loads skip the disk cache, so both requests exist as soon as the calls return and
  // no waiting is needed.
  view->setImageWithURL("https://img.example/x.png", placeholder, ui::RemoteImageCacheMemoryOnly);
  view->setImageWithURL("https://img.example/y.png", placeholder, ui::RemoteImageCacheMemoryOnly);
  // slow.png is request 0, x.png is 1 and y.png is 2; starting y.png cancels x.png alone.
  ASSERT_EQ(loader->requests.size(), 3u);
  EXPECT_TRUE(loader->requests[1]->cancelled);
  EXPECT_FALSE(loader->requests[2]->cancelled);
}

}  // namespace
