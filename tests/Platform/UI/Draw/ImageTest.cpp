// Images: codecs, bad input, orientation and named lookup in bundles.
#include <gtest/gtest.h>

#include <fstream>

#include "Draw/Codecs.h"
#include "TempRoot.h"
#include "platform/Settings.h"
#include "ui/Diagnostics.h"
#include "ui/Image.h"
#include "ui/ResourceBundle.h"

namespace {

// A w x h image whose pixels differ: premultiplied colours over a varying alpha.
std::shared_ptr<ui::Image> gradient(int w, int h, bool opaque = false) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      // Alpha falls from 255 in the left column to 255 - 255 / 2 = 128 in the right one. The
      // max(1, ...) keeps an image one pixel wide or high from dividing by zero.
      uint8_t a = opaque ? 255 : static_cast<uint8_t>(255 - (x * 255 / std::max(1, w - 1)) / 2);
      p[3] = a;
      // Scaling by a, not by 255, keeps each colour at or below its alpha, as premultiplied pixels
      // require. In an opaque image the last column therefore has red 255 and the last row green
      // 255.
      p[2] = static_cast<uint8_t>(a * x / std::max(1, w - 1));  // red follows x
      p[1] = static_cast<uint8_t>(a * y / std::max(1, h - 1));  // green follows y
      p[0] = static_cast<uint8_t>(a / 3);
    }
  return ui::Image::fromPixels(w, h, std::move(px));
}

// The bitwise CRC-32 that PNG chunks use: it starts from all ones, takes the low bit first and
// inverts the result.
uint32_t crc32(const uint8_t* data, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= data[i];
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Writes the most significant byte first, the order of PNG integers; the narrowing to uint8_t
// drops the higher bits of each shift.
void put32(uint8_t* p, uint32_t v) { p[0] = v >> 24, p[1] = v >> 16, p[2] = v >> 8, p[3] = static_cast<uint8_t>(v); }

// A valid PNG whose header claims another size (with a correct checksum, so only the size is wrong).
std::vector<uint8_t> pngClaiming(uint32_t w, uint32_t h) {
  auto data = *gradient(4, 4)->pngData();
  // Signature (8), IHDR length (4), "IHDR" (4), width, height ... CRC over type and data (17 bytes).
  put32(&data[16], w);
  put32(&data[20], h);
  // This has to follow both size writes, since the checksum covers them. It runs over bytes 12 to
  // 28: the type, the two sizes and five single-byte fields; the stored CRC begins right after, at
  // 29.
  put32(&data[29], crc32(&data[12], 17));
  return data;
}

// Rewrites the size in the frame header of a real JPEG. JPEG headers carry no checksum, so nothing
// else has to be brought into line.
std::vector<uint8_t> jpegClaiming(uint16_t w, uint16_t h) {
  auto data = *gradient(16, 16, true)->jpegData(0.8);
  // Looks for the baseline frame marker ff c0. The bound i + 9 keeps the furthest write, at i + 8,
  // inside the data; if the marker is not found, the bytes are returned unchanged.
  for (size_t i = 0; i + 9 < data.size(); ++i)
    if (data[i] == 0xff && data[i + 1] == 0xc0) {
      // Two length bytes and one precision byte follow the marker, so the height starts at i + 5
      // and the width at i + 7, the reverse of PNG's order. For 9000 = 0x2328 the bytes are 0x23
      // and 0x28.
      data[i + 5] = h >> 8, data[i + 6] = h & 0xff, data[i + 7] = w >> 8, data[i + 8] = w & 0xff;
      break;
    }
  return data;
}

// A JPEG with an EXIF block holding the orientation tag.
std::vector<uint8_t> jpegWithOrientation(uint16_t exif, bool bigEndian) {
  auto data = *gradient(8, 4, true)->jpegData(0.9);
  // A minimal 26-byte TIFF block: byte-order mark, the number 42, offset 8 of the first directory,
  // one entry, and a zero offset for no further directory. The entry is tag 0x0112 of type 3 (a
  // 16-bit value), count 1. Its value sits in the first two bytes of a four-byte field in either
  // byte order, so the two zero bytes after it are padding.
  std::vector<uint8_t> tiff = bigEndian ? std::vector<uint8_t>{'M',
                                                               'M',
                                                               0,
                                                               42,
                                                               0,
                                                               0,
                                                               0,
                                                               8,
                                                               0,
                                                               1,
                                                               0x01,
                                                               0x12,
                                                               0,
                                                               3,
                                                               0,
                                                               0,
                                                               0,
                                                               1,
                                                               static_cast<uint8_t>(exif >> 8),
                                                               static_cast<uint8_t>(exif),
                                                               0,
                                                               0,
                                                               0,
                                                               0,
                                                               0,
                                                               0}
                                        : std::vector<uint8_t>{'I',
                                                               'I',
                                                               42,
                                                               0,
                                                               8,
                                                               0,
                                                               0,
                                                               0,
                                                               1,
                                                               0,
                                                               0x12,
                                                               0x01,
                                                               3,
                                                               0,
                                                               1,
                                                               0,
                                                               0,
                                                               0,
                                                               static_cast<uint8_t>(exif),
                                                               static_cast<uint8_t>(exif >> 8),
                                                               0,
                                                               0,
                                                               0,
                                                               0,
                                                               0,
                                                               0};
  // Bytes 2 and 3 hold the segment length and stay zero until the TIFF block has been appended.
  std::vector<uint8_t> app1 = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // The length counts its own two bytes but not the marker: 10 + 26 - 2 = 34. It is big-endian
  // whatever order the TIFF block uses, because it belongs to the JPEG structure.
  size_t len = app1.size() - 2;
  app1[2] = static_cast<uint8_t>(len >> 8), app1[3] = static_cast<uint8_t>(len);
  data.insert(data.begin() + 2, app1.begin(), app1.end());  // right after SOI
  return data;
}

// The stream is a temporary, so the file is flushed and closed before the function returns and can
// be read at once. The bundle test below also uses this function's address as a place in the test
// program's code.
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace

TEST(ImageTest, PngKeepsPremultipliedPixelsAndAlpha) {
  auto image = gradient(13, 7);
  auto data = image->pngData();
  ASSERT_TRUE(data);
  // Scale 2 makes the displayed size half the pixel size, 13 x 7 pixels giving 6.5 x 3.5 points.
  auto back = ui::Image::decode(*data, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 13);
  EXPECT_EQ(back->pixelHeight(), 7);
  EXPECT_EQ(back->size(), (ui::Size{6.5, 3.5}));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      auto a = image->pixelAt(x, y), b = back->pixelAt(x, y);
      ASSERT_EQ(a.a, b.a);
      // Straight colours in the file: a premultiplied value comes back within one step.
      EXPECT_NEAR(a.r, b.r, 1) << x << "," << y;
      EXPECT_NEAR(a.g, b.g, 1);
      EXPECT_NEAR(a.b, b.b, 1);
    }
}

TEST(ImageTest, JpegIsOpaqueCloseToTheSourceAndSmallerAtLowerQuality) {
  auto image = gradient(32, 32, true);
  auto high = image->jpegData(1.0), low = image->jpegData(0.6);
  ASSERT_TRUE(high && low);
  EXPECT_LT(low->size(), high->size());
  auto back = ui::Image::decode(*low);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelAt(31, 0).a, 255);
  // Red reaches 31 / 31 of 255 in the last column and green does the same in the last row. The
  // margin of 12 allows for the loss at quality 0.6, so these points test the channel order rather
  // than exact values.
  EXPECT_NEAR(back->pixelAt(31, 16).r, 255, 12);
  EXPECT_NEAR(back->pixelAt(0, 31).g, 255, 12);
  EXPECT_NEAR(back->pixelAt(0, 0).r, 0, 12);
}

TEST(ImageTest, BadDataGivesNoImage) {
  // Both sources are valid, so each shortened case fails only because of its cut. Dropping 20
  // bytes from the PNG removes the 12-byte end chunk and the 8 bytes before it.
  auto png = *gradient(40, 40)->pngData();
  auto jpeg = *gradient(40, 40, true)->jpegData(0.9);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
      {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
      {"png without its end", std::vector<uint8_t>(png.begin(), png.end() - 20)},
      {"jpeg marker only", {0xff, 0xd8, 0xff}},
      {"truncated jpeg",
       std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2))},
      {"png of 100 megapixels", pngClaiming(10000, 10000)},
      {"png wider than a surface", pngClaiming(40000, 1)},
      {"png of zero width", pngClaiming(0, 10)},
      {"jpeg of 81 megapixels", jpegClaiming(9000, 9000)},
  };
  std::vector<std::string> warnings;
  // The observer holds a reference to the local vector, so it must be removed before the test
  // returns; a later warning would otherwise write to a dead object.
  ui::setWarningObserver([&](const std::string& message) { warnings.push_back(message); });
  for (const auto& c : cases) {
    // Cleared for each case, so the count below belongs to one decode and a second warning for the
    // same data would show.
    warnings.clear();
    EXPECT_EQ(ui::Image::decode(c.data), nullptr) << c.what;
    EXPECT_EQ(warnings.size(), 1u) << c.what;  // one log line each
  }
  ui::setWarningObserver(nullptr);
}

// Two limits apply together: at most 8192 * 8192 = 67108864 pixels in all and at most 32767 on a
// side. Thus 8193 x 8192 fails on area alone, and 32768 x 1 on its side alone.
TEST(ImageTest, SizeRuleOfTheDecoders) {
  EXPECT_TRUE(ui::codecs::acceptableSize(8192, 8192));  // 64 megapixels exactly
  EXPECT_FALSE(ui::codecs::acceptableSize(8193, 8192));
  EXPECT_TRUE(ui::codecs::acceptableSize(32767, 1));
  EXPECT_FALSE(ui::codecs::acceptableSize(32768, 1));
  EXPECT_FALSE(ui::codecs::acceptableSize(0, 1));
  // 4 x 4 pixels need 4 * 4 * 4 = 64 bytes, so 15 are refused. In the next check the empty buffer
  // does fit a width of zero, and the size itself is what is refused.
  EXPECT_EQ(ui::Image::fromPixels(4, 4, std::vector<uint8_t>(15)), nullptr);
  EXPECT_EQ(ui::Image::fromPixels(0, 4, {}), nullptr);
}

// Values 1 to 8 each map to their own orientation, and 9, outside the EXIF range, falls back to Up
// instead of failing the decode.
TEST(ImageTest, JpegExifOrientationTurnsTheDisplayedSize) {
  struct Case {
    uint16_t exif;
    ui::ImageOrientation orientation;
  } cases[] = {{1, ui::ImageOrientation::Up},
               {2, ui::ImageOrientation::UpMirrored},
               {3, ui::ImageOrientation::Down},
               {4, ui::ImageOrientation::DownMirrored},
               {5, ui::ImageOrientation::LeftMirrored},
               {6, ui::ImageOrientation::Right},
               {7, ui::ImageOrientation::RightMirrored},
               {8, ui::ImageOrientation::Left},
               {9, ui::ImageOrientation::Up}};
  for (const auto& c : cases)
    for (bool big : {false, true}) {
      auto image = ui::Image::decode(jpegWithOrientation(c.exif, big));
      ASSERT_TRUE(image) << c.exif;
      EXPECT_EQ(image->orientation(), c.orientation) << c.exif << (big ? " MM" : " II");
      // Values 5 to 8 include a quarter turn, which exchanges the sides: the 8 x 4 picture is
      // displayed as 4 x 8. The others keep the sides, mirrored or not.
      bool turned = c.exif >= 5 && c.exif <= 8;
      EXPECT_EQ(image->size(), turned ? (ui::Size{4, 8}) : (ui::Size{8, 4})) << c.exif;
    }
}

// Each variant has its own pixel width, so the width tells which file was picked. A name may carry
// its extension or leave it out, and where only an @2x file exists it serves screens of scale 1
// and 3 as well, keeping its own scale of 2.
TEST(ImageTest, NamedPicksTheVariantForTheScreenScale) {
  kztest::TempDir dir;
  auto folder = dir.path() / "KZResource.bundle";
  std::filesystem::create_directories(folder);
  writeFile(folder / "check.png", *gradient(10, 10)->pngData());
  writeFile(folder / "check@2x.png", *gradient(20, 20)->pngData());
  writeFile(folder / "check@3x.png", *gradient(30, 30)->pngData());
  writeFile(folder / "only2@2x.png", *gradient(8, 8)->pngData());
  writeFile(folder / "photo.jpg", *gradient(6, 6, true)->jpegData(0.6));
  // Only the first four bytes of the PNG signature: the file is found by name but cannot be
  // decoded, so the lookup below must give null.
  writeFile(folder / "broken.png", {0x89, 'P', 'N', 'G'});
  ui::ResourceBundle bundle({folder});

  struct Case {
    const char* name;
    double screen;
    int pixels;
    double scale;
  } cases[] = {
      {"check", 1, 10, 1}, {"check", 2, 20, 2}, {"check", 3, 30, 3}, {"check.png", 3, 30, 3},
      {"only2", 3, 8, 2},  {"only2", 1, 8, 2},  {"photo", 2, 6, 1},
  };
  for (const auto& c : cases) {
    auto image = ui::Image::named(c.name, bundle, c.screen);
    ASSERT_TRUE(image) << c.name << " @" << c.screen;
    EXPECT_EQ(image->pixelWidth(), c.pixels) << c.name << " @" << c.screen;
    EXPECT_EQ(image->scale(), c.scale) << c.name << " @" << c.screen;
    // The two tens cancel and leave pixels / scale: 30 / 3 = 10 for check on a screen of scale 3,
    // and 8 / 2 = 4 for only2.
    EXPECT_EQ(image->size().width, 10.0 * c.pixels / c.scale / 10) << c.name;
  }
  // The path with .. leads back to an existing check.png, so it shows that a name may not climb
  // out of the folder. check.gif shows that a given extension is not swapped for another.
  for (const char* missing : {"nothing", "", "broken", "../KZResource.bundle/check", "check.gif"})
    EXPECT_EQ(ui::Image::named(missing, bundle, 2), nullptr) << missing;
}

TEST(ImageTest, LibraryBundlesAndTheHostResourceFolder) {
  kztest::TempDir dir;
  std::filesystem::create_directories(dir.path() / "KZResource.bundle");
  // One picture lies inside the host's bundle and the other directly in the resource folder, so
  // each lookup below shows which of the two places was searched.
  writeFile(dir.path() / "KZResource.bundle" / "host_only.png", *gradient(3, 3)->pngData());
  writeFile(dir.path() / "down_arrow_icon_g.png", *gradient(5, 5)->pngData());
  platform::Settings::shared().set("KZ_RESOURCE_DIR", dir.path().string());

  // A library's own folder lies beside the file holding its code; the host's bundle comes after.
  auto library = ui::ResourceBundle::ofLibrary("KZSample", reinterpret_cast<const void*>(&writeFile));
  ASSERT_EQ(library.folders().size(), 2u);
  EXPECT_EQ(library.folders()[0].parent_path().filename(), "KZSample");
  // writeFile is compiled into the test program, so the file holding the code is the running
  // executable, and the library's folder lies under the executable's directory.
  EXPECT_EQ(library.folders()[0].parent_path().parent_path(),
            std::filesystem::canonical("/proc/self/exe").parent_path());
  EXPECT_TRUE(ui::Image::named("host_only", library, 2));
  // The library searches the host's bundle but not the loose files beside it, while the main
  // bundle on the next line does reach them.
  EXPECT_FALSE(ui::Image::named("down_arrow_icon_g", library, 2));
  EXPECT_TRUE(ui::Image::named("down_arrow_icon_g", ui::ResourceBundle::main(), 2));

  // A folder named for the library comes first.
  ui::ResourceBundle::setLibraryFolder("KZSample", dir.path());
  // No code address is needed here, because the folder registered for the name is put in front.
  EXPECT_EQ(ui::ResourceBundle::ofLibrary("KZSample", nullptr).folders().front(), dir.path());
  EXPECT_TRUE(ui::Image::named("down_arrow_icon_g", ui::ResourceBundle::ofLibrary("KZSample", nullptr), 2));

  // The settings object is shared, so the value is taken out again. The main bundle asked for
  // afterwards no longer finds the picture, which shows that the folder is not remembered from the
  // earlier call.
  platform::Settings::shared().clear("KZ_RESOURCE_DIR");
  EXPECT_FALSE(ui::Image::named("down_arrow_icon_g", ui::ResourceBundle::main(), 2));
}

TEST(ImageTest, CroppingTakesWholePixelsInsideTheImage) {
  auto image = gradient(10, 6)->withScale(2);
  // The rectangle is in pixels even though the image has scale 2: x from 2.5 to 5.5 widens to 2 up
  // to 6, four columns, and y from 1 to 3 gives two rows.
  auto part = image->cropped({2.5, 1, 3, 2});  // widened to x 2...6
  ASSERT_TRUE(part);
  EXPECT_EQ(part->pixelWidth(), 4);
  EXPECT_EQ(part->pixelHeight(), 2);
  // The cropped image does not inherit the scale of 2. Its pixel (0, 0) is the source's (2, 1), so
  // (3, 1) is the source's (5, 2).
  EXPECT_EQ(part->scale(), 1);
  EXPECT_EQ(part->pixelAt(0, 0), image->pixelAt(2, 1));
  EXPECT_EQ(part->pixelAt(3, 1), image->pixelAt(5, 2));
  auto edge = image->cropped({8, 4, 10, 10});  // cut to the image
  EXPECT_EQ(edge->pixelWidth(), 2);
  EXPECT_EQ(edge->pixelHeight(), 2);
  // A rectangle wholly outside the image, or one without width, gives null and not an empty image.
  EXPECT_FALSE(image->cropped({20, 0, 5, 5}));
  EXPECT_FALSE(image->cropped({0, 0, 0, 5}));
}

TEST(ImageTest, VariantsShareThePixels) {
  auto image = gradient(4, 2);
  auto tmpl = image->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate);
  auto turned = image->withOrientation(ui::ImageOrientation::Left);
  auto stretch = image->resizableImage({1, 1, 0, 0});
  EXPECT_TRUE(tmpl->isTemplate());
  EXPECT_FALSE(image->isTemplate());
  // Equal data pointers prove that the template variant reuses the buffer, and the checks above
  // that making it left the source's own mode unchanged.
  EXPECT_EQ(tmpl->pixels().data(), image->pixels().data());
  // Left is a quarter turn, so 4 x 2 is displayed as 2 x 4; a scale of 2 in the last check halves
  // both sides instead.
  EXPECT_EQ(turned->size(), (ui::Size{2, 4}));
  EXPECT_EQ(stretch->capInsets().top, 1);
  EXPECT_EQ(image->withScale(2)->size(), (ui::Size{2, 1}));
}

TEST(ImageTest, TheCoreLibraryShipsItsPictures) {
  auto bundle = ui::ResourceBundle::core();
  struct Case {
    const char* name;
    double screen;
    ui::Size size;
  } cases[] = {{"check", 2, {25, 25}}, {"check", 3, {25, 25}}, {"deviceControlLoadingItem", 2, {12, 12}}};
  for (const auto& c : cases) {
    auto image = ui::Image::named(c.name, bundle, c.screen);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->size(), c.size) << c.name;
    // Equal scales mean that a file made for this screen was found, not a fallback. With the size
    // in points fixed at 25, check must have 50 pixels a side at scale 2 and 75 at scale 3.
    EXPECT_EQ(image->scale(), c.screen) << c.name;
    // A picture that decodes but is fully transparent at its middle would pass the size checks, so
    // the middle pixel must have some alpha.
    EXPECT_GT(image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2).a, 0) << c.name;
  }
}
