// Remote images over real HTTPS from the cloud emulator's file server: the fetch, the memory and
// disk caches, and the failures (an unknown file, a reply that is no image, an untrusted server).
#include <gtest/gtest.h>

#include "CloudFixture.h"
#include "platform/Digest.h"
#include "platform/Settings.h"
#include "ui/Canvas.h"
#include "ui/ImageView.h"
#include "ui/RemoteImage.h"

namespace {

// What the completion of a load delivered, kept for checks after the wait. done tells a load that
// failed from one that has not answered.
struct Outcome {
  bool done = false;
  std::shared_ptr<ui::Image> image;
  platform::OptionalError error;
  ui::ImageCacheType cacheType = ui::ImageCacheType::None;
  std::string url;
};

// Serves a small PNG and an HTML page from the emulator and loads them through the shared image
// manager. Derived state lives in that manager and in the settings, so both are put back around
// each test.
class RemoteImageTest : public kztest::CloudTest {
 protected:
  void SetUp() override {
    kztest::CloudTest::SetUp();
    // Has to be set before the first load, since the client must accept the emulator's
    // certificate.
    platform::Settings::shared().set("KZ_CA_FILE", cloud_->caFile().string());
    manager().setLoader(nullptr);
    // The manager outlives a test. An image left in memory would answer a load that is meant to
    // reach the server.
    manager().clearMemory();
    auto canvas = ui::Canvas::make({3, 2}, false, 1);
    // Three by two pixels of solid red, so that width and colour show whether the right image came
    // back.
    canvas->fillRect({0, 0, 3, 2}, ui::Color::rgb(1, 0, 0));
    png = *canvas->makeImage()->pngData();
    cloud_->serveFile("red.png", {std::string(png.begin(), png.end()), "image/png"});
    cloud_->serveFile("page.html", {"<html></html>", "text/html"});
  }
  void TearDown() override {
    manager().clearMemory();
    platform::Settings::shared().resetHostValues();
    kztest::CloudTest::TearDown();
  }
  static ui::RemoteImageManager& manager() { return ui::RemoteImageManager::shared(); }
  std::string url(const std::string& file) const { return cloud_->baseURL() + "files/" + file; }
  Outcome load(const std::string& u, uint32_t options = 0) {
    // The completion shares ownership, so a reply that arrives after the wait has given up still
    // writes to live memory.
    auto outcome = std::make_shared<Outcome>();
    manager().loadImage(u, options, [outcome](auto image, auto error, auto type, const std::string& loaded) {
      *outcome = {true, image, error, type, loaded};
    });
    EXPECT_TRUE(runUntil([&] { return outcome->done; }));
    return *outcome;
  }
  platform::Bytes png;
};

TEST_F(RemoteImageTest, FetchedOnceThenServedFromMemoryThenFromDisk) {
  auto first = load(url("red.png"));
  ASSERT_TRUE(first.image) << (first.error ? first.error->description() : "");
  EXPECT_EQ(first.cacheType, ui::ImageCacheType::None);
  EXPECT_EQ(first.url, url("red.png"));
  EXPECT_EQ(first.image->pixelWidth(), 3);
  // Pixels are read as B, G, R, A, so this is opaque red.
  EXPECT_EQ(first.image->pixelAt(1, 1), (ui::Image::Pixel{0, 0, 255, 255}));
  // The disk copy is named by the URL's digest.
  const auto file = manager().diskCachePath(url("red.png"));
  EXPECT_EQ(file.filename(), platform::md5Hex(url("red.png")));
  EXPECT_TRUE(std::filesystem::exists(file));

  auto second = load(url("red.png"));
  EXPECT_EQ(second.cacheType, ui::ImageCacheType::Memory);
  // A memory hit hands out the very same object.
  EXPECT_EQ(second.image, first.image);
  // Leaves the file on disk, which the third load must then find.
  manager().clearMemory();
  auto third = load(url("red.png"));
  EXPECT_EQ(third.cacheType, ui::ImageCacheType::Disk);
  ASSERT_TRUE(third.image);
  // Compared by pixel, since an image read back from disk is decoded anew.
  EXPECT_EQ(third.image->pixelAt(0, 0), first.image->pixelAt(0, 0));
}

TEST_F(RemoteImageTest, FailuresReportAnError) {
  for (const auto& [file, what] : {std::pair<std::string, std::string>{"missing.png", "an unknown file"},
                                   {"page.html", "a reply that is no image"}}) {
    // Both load() calls must finish: a failure is reported through the completion, not by silence.
    auto outcome = load(url(file));
    EXPECT_FALSE(outcome.image) << what;
    EXPECT_TRUE(outcome.error) << what;
  }
}

TEST_F(RemoteImageTest, UntrustedServerIsRefused) {
  platform::Settings::shared().set("KZ_CA_FILE", "");
  // The same file loads in the first test under the setting made in SetUp, so the failure follows
  // from the change above.
  auto outcome = load(url("red.png"), ui::RemoteImageCacheMemoryOnly);
  EXPECT_FALSE(outcome.image);
  EXPECT_TRUE(outcome.error);
}

TEST_F(RemoteImageTest, ImageViewShowsThePlaceholderThenTheImage) {
  auto view = ui::ImageView::make({0, 0, 10, 10});
  auto placeholder = ui::Image::fromPixels(1, 1, {0, 0, 0, 255});
  bool done = false;
  ui::RemoteImage::set(view, url("red.png"), placeholder, 0,
                       [&](auto, auto, auto, const std::string&) { done = true; });
  // Set during the call itself, before the run loop has had a chance to deliver the image.
  EXPECT_EQ(view->image(), placeholder);
  ASSERT_TRUE(runUntil([&] { return done; }));
  ASSERT_TRUE(view->image());
  EXPECT_EQ(view->image()->pixelWidth(), 3);
  // No URL: the placeholder stays and the completion hears why.
  platform::OptionalError error;
  ui::RemoteImage::set(view, std::nullopt, placeholder, 0, [&](auto, auto e, auto, const std::string&) { error = e; });
  // Without a URL there is nothing to wait for: the placeholder and the error are both in place
  // when the call returns.
  EXPECT_EQ(view->image(), placeholder);
  EXPECT_TRUE(error);
}

}  // namespace
