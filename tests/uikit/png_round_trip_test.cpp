// PNG encoding: what UIImagePNGRepresentation writes decodes to the very same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/runtime/message.h"
#include "platform/uikit/image.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

// A smooth gradient with noise on top, like a small photograph; alpha as given.
Pixels gradientWithNoise(int width, int height, unsigned seed, bool randomAlpha) {
  // The seed alone decides the pixels, so a test that calls this twice with the same arguments
  // gets the same image.
  std::minstd_rand random(seed);
  std::uniform_int_distribution<int> noise(-12, 12), alpha(0, 255);
  Pixels rgba;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Red grows with x, green with y and blue along the diagonal. The divisor is the full width,
      // so the ramp stops short of 255: at width 7 the last column has red 6 * 255 / 7 = 218.
      const int base[3] = {x * 255 / width, y * 255 / height, (x + y) * 255 / (width + height)};
      // Clamped before narrowing to a byte: without it a base of 0 with noise of -5 would wrap to
      // 251.
      for (int channel : base)
        rgba.push_back(static_cast<std::uint8_t>(std::clamp(channel + noise(random), 0, 255)));
      rgba.push_back(randomAlpha ? static_cast<std::uint8_t>(alpha(random)) : 255);
    }
  return rgba;
}

// Every pixel transparent, its colour bytes still varied: they must survive too.
Pixels fullyTransparent(int width, int height) {
  Pixels rgba = gradientWithNoise(width, height, 7, false);
  // Bytes run R, G, B, A, so the alphas sit at 3, 7, 11 and so on.
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
  return rgba;
}

// Opaque but for the very last pixel, which only a check of every pixel finds.
Pixels lastPixelTranslucent(int width, int height) {
  Pixels rgba = gradientWithNoise(width, height, 8, false);
  // The last byte is the last pixel's alpha; 254 is the smallest step away from opaque.
  rgba.back() = 254;
  return rgba;
}

// The colour type byte of a PNG's header (2 RGB, 6 RGBA).
int colourType(const NSData& png) {
  // The 9 bytes are width (4), height (4) and bit depth (1), which puts the colour type at index
  // 25.
  constexpr std::size_t kColourTypeAt = 8 + 8 + 9;  // signature, chunk head, IHDR fields before it
  // -1 equals no colour type, so a file too short to hold the byte fails the comparison instead of
  // being read past its end.
  return png.length() > kColourTypeAt ? png.bytes()[kColourTypeAt] : -1;
}

// `rgba` must hold width * height * 4 bytes. `scale` goes into the source image only and is not
// expected back.
struct RoundTrip {
  const char* name;
  int width, height;
  Pixels rgba;
  double scale;
};

TEST(PngRoundTrip, DecodesToTheSamePixels) {
  const RoundTrip cases[] = {
      {"1x1", 1, 1, {12, 34, 56, 255}, 1.0},
      {"60x60 gradient with noise", 60, 60, gradientWithNoise(60, 60, 1, false), 1.0},
      {"60x60 at scale 2", 60, 60, gradientWithNoise(60, 60, 2, false), 2.0},
      {"odd width", 7, 3, gradientWithNoise(7, 3, 3, false), 1.0},
      {"one column", 1, 17, gradientWithNoise(1, 17, 4, false), 1.0},
      {"one row", 33, 1, gradientWithNoise(33, 1, 5, false), 1.0},
      {"rows of four pixels after the first", 5, 3, gradientWithNoise(5, 3, 9, false), 1.0},
      {"varied alpha", 13, 11, gradientWithNoise(13, 11, 6, true), 1.0},
      {"fully transparent", 9, 5, fullyTransparent(9, 5), 1.0},
      {"flat colour", 60, 60, Pixels(60 * 60 * 4, 200), 1.0},
      {"last pixel translucent", 60, 60, lastPixelTranslucent(60, 60), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = UIImage::make(c.width, c.height, c.rgba, c.scale);
    ASSERT_TRUE(image);
    objc::Ref<NSData> png = UIImagePNGRepresentation(image.get());
    ASSERT_TRUE(png);
    auto decoded = UIImage::fromPNG(png->bytes());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), c.width);
    EXPECT_EQ(decoded->pixelHeight(), c.height);
    EXPECT_EQ(decoded->scale(), 1.0);  // a PNG carries no scale
    // With both ends given, std::equal also compares the lengths, so missing or extra pixels fail
    // too.
    EXPECT_TRUE(std::equal(decoded->rgba().begin(), decoded->rgba().end(), c.rgba.begin(), c.rgba.end()));
  }
}

TEST(PngRoundTrip, WritesOpaqueImagesWithoutAlpha) {
  const struct {
    const char* name;
    Pixels rgba;
    int colourType;
  } cases[] = {
      {"opaque", gradientWithNoise(60, 60, 1, false), 2},
      {"last pixel translucent", lastPixelTranslucent(60, 60), 6},
      {"varied alpha", gradientWithNoise(60, 60, 6, true), 6},
  };
  for (const auto& c : cases) {
    // The temporary image lives until the end of this statement, so the raw pointer stays valid
    // for the whole call.
    objc::Ref<NSData> png = UIImagePNGRepresentation(UIImage::make(60, 60, c.rgba).get());
    ASSERT_TRUE(png) << c.name;
    EXPECT_EQ(colourType(*png), c.colourType) << c.name;
  }
}

TEST(PngRoundTrip, CompressesFlatAreas) {
  // The fill sets alpha to 200 as well, so this image is translucent; its pixels take 60 * 60 * 4
  // = 14400 bytes.
  auto flat = UIImage::make(60, 60, Pixels(60 * 60 * 4, 200));
  objc::Ref<NSData> png = UIImagePNGRepresentation(flat.get());
  ASSERT_TRUE(png);
  EXPECT_LT(png->length(), 1024u) << "14 KB of one colour should shrink to a few hundred bytes";
}

TEST(PngRepresentation, NullForNoImageData) {
  objc::Id notAnImage = class_createInstance(objc::rootClass());
  // Begins like a PNG file, yet it is a data object and not an image.
  objc::Id data = NSData::make({0x89, 'P', 'N', 'G'});
  objc::Id empty = UIImage::make(0, 0, {});
  objc::Id newImage = objc::sendId(UIImage::classObject(), sel_registerName("new"));
  // Makes sure the null expected for this object below comes from its being empty, not from its
  // being of another class.
  ASSERT_TRUE(asImage(newImage.get())) << "+new makes an (empty) image";
  // The cases hold raw pointers, so the owners above must stay in scope until the loop ends.
  const struct {
    const char* name;
    id object;
  } cases[] = {
      {"null", nullptr},        {"0 by 0 image", empty.get()},
      {"+new", newImage.get()}, {"plain object", notAnImage.get()},
      {"data", data.get()},
  };
  for (const auto& c : cases) EXPECT_FALSE(UIImagePNGRepresentation(c.object)) << c.name;
}

}  // namespace
