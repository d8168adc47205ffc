// Resampling: the sizes asked for, area averages, and alpha that does not bleed.
#include <gtest/gtest.h>

#include "platform/uikit/image.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

// The pixel may have any number of bytes; here it is four, in RGBA order.
Pixels repeat(std::size_t count, Pixels pixel) {
  Pixels out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

Pixels pixelsOf(const objc::Ref<UIImage>& image) { return {image->rgba().begin(), image->rgba().end()}; }

TEST(ImageScale, MakesTheSizeAskedForAndKeepsTheScale) {
  auto source = UIImage::make(300, 200, repeat(300 * 200, {10, 20, 30, 255}), 2.0);
  // Covers shrinking both sides, a single pixel, the unchanged size, and one side growing while
  // the other shrinks, as in 300x200 to 301x7.
  const struct { int width, height; } sizes[] = {{60, 60}, {1, 1}, {300, 200}, {301, 7}, {900, 3}};
  for (auto [width, height] : sizes) {
    auto scaled = source->scaledTo(width, height);
    ASSERT_TRUE(scaled) << width << "x" << height;
    EXPECT_EQ(scaled->pixelWidth(), width);
    EXPECT_EQ(scaled->pixelHeight(), height);
    EXPECT_EQ(scaled->scale(), 2.0);
    // The average of equal values is that value, so any rounding drift or weights that do not sum
    // to one would show as a changed byte.
    EXPECT_EQ(pixelsOf(scaled), repeat(std::size_t(width) * height, {10, 20, 30, 255}))
        << "one colour stays one colour";
  }
}

TEST(ImageScale, AveragesTheAreaEachPixelCovers) {
  // Each result pixel is the mean of the source area under it. The checkerboard gives (0 + 255 +
  // 255 + 0) / 4 = 127.5, rounded to 128. From 3 pixels to 2, each result covers 1.5 source
  // pixels: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) / 1.5 = 150.
  const struct {
    const char* name;
    int width, height;
    Pixels source;
    int toWidth, toHeight;
    // Colour is weighted by alpha: opaque red beside transparent green stays pure red, while alpha
    // averages to 255 / 2, rounded to 128. Where the total alpha is 0 the colour becomes 0, even
    // when the size does not change.
    Pixels expected;
  } cases[] = {
      {"2x2 checkerboard to 1x1",
       2,
       2,
       {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255},
       1,
       1,
       {128, 128, 128, 255}},
      {"3 to 2: the middle pixel split",
       3,
       1,
       {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255},
       2,
       1,
       {30, 30, 30, 255, 150, 150, 150, 255}},
      {"1x1 up to 2x2", 1, 1, {7, 8, 9, 10}, 2, 2, repeat(4, {7, 8, 9, 10})},
      {"transparent lends no colour", 2, 1, {255, 0, 0, 255, 0, 0, 255, 0}, 1, 1, {255, 0, 0, 128}},
      {"all transparent", 2, 1, {255, 0, 0, 0, 0, 0, 255, 0}, 1, 1, {0, 0, 0, 0}},
      {"the same size: unchanged, no colour where transparent",
       2,
       1,
       {1, 2, 3, 4, 5, 6, 7, 0},
       2,
       1,
       {1, 2, 3, 4, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto scaled = UIImage::make(c.width, c.height, c.source)->scaledTo(c.toWidth, c.toHeight);
    ASSERT_TRUE(scaled) << c.name;
    EXPECT_EQ(pixelsOf(scaled), c.expected) << c.name;
  }
}

TEST(ImageScale, NullForNoPixelsOrAnImpossibleSize) {
  auto image = UIImage::make(4, 4, repeat(16, {1, 2, 3, 4}));
  EXPECT_FALSE(image->scaledTo(0, 4));
  EXPECT_FALSE(image->scaledTo(4, -1));
  EXPECT_FALSE(image->scaledTo(kMaxImageSide + 1, 1));
  // An image of no pixels can be made, but there is nothing to sample from, so the null comes from
  // scaledTo.
  EXPECT_FALSE(UIImage::make(0, 0, {})->scaledTo(4, 4));
}

}  // namespace
