// PNG decoding for the image fetcher: other colour types, and input it must refuse.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "platform/uikit/image.h"
#include "tests/uikit/encoded_png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using pelquin::test::encodedPng;

// A PNG written by libpng's simplified writer, independent of the code under test.
Bytes writeWithLibpng(int width, int height, png_uint_32 format, const Bytes& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  image.flags = PNG_IMAGE_FLAG_FAST;  // the large inputs below are all zeros
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
  Bytes png(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr));
  png.resize(size);
  return png;
}

// `png` with the size in its header changed (and the header's checksum made good).
Bytes withHeaderSize(Bytes png, std::uint32_t width, std::uint32_t height) {
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  constexpr std::size_t kHeaderType = 12, kHeaderData = 16, kHeaderCrc = 29;
  put32(kHeaderData, width);
  put32(kHeaderData + 4, height);
  put32(kHeaderCrc, static_cast<std::uint32_t>(crc32(0, &png[kHeaderType], 4 + 13)));
  return png;
}

TEST(PngDecode, ConvertsOtherColourTypesToRgba) {
  auto gray = UIImage::fromPNG(writeWithLibpng(2, 1, PNG_FORMAT_GRAY, {0, 200}));
  ASSERT_TRUE(gray);
  EXPECT_EQ(Bytes(gray->rgba().begin(), gray->rgba().end()), (Bytes{0, 0, 0, 255, 200, 200, 200, 255}));

  auto rgb = UIImage::fromPNG(writeWithLibpng(1, 2, PNG_FORMAT_RGB, {1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->pixelWidth(), 1);
  EXPECT_EQ(rgb->pixelHeight(), 2);
  EXPECT_EQ(Bytes(rgb->rgba().begin(), rgb->rgba().end()), (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(PngDecode, RefusesWhatIsNoCompletePng) {
  const Bytes png = encodedPng(20, 20);
  auto cut = [&](std::size_t keep) {
    return Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(keep));
  };
  Bytes flipped = png;
  flipped[png.size() / 2] ^= 0x40;  // inside the image data: its checksum no longer holds
  Bytes signatureThenGarbage(png.begin(), png.begin() + 8);
  signatureThenGarbage.resize(200, 0xA5);

  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"nothing", {}},
      {"half a signature", cut(4)},
      {"signature only", cut(8)},
      {"header only", cut(33)},
      {"cut inside the image data", cut(png.size() / 2)},
      {"image data without its end", cut(png.size() - 20)},
      {"one byte of image data changed", flipped},
      {"signature then garbage", signatureThenGarbage},
      {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '!', '\n'}},
  };
  ASSERT_TRUE(UIImage::fromPNG(png)) << "the uncut file decodes";
  for (const auto& c : cases) EXPECT_FALSE(UIImage::fromPNG(c.bytes)) << c.name;
}

TEST(PngDecode, RefusesImagesOverTheLimits) {
  // A header that libpng accepts, claiming 40 GB of pixels: refused before any buffer.
  EXPECT_FALSE(UIImage::fromPNG(withHeaderSize(encodedPng(2, 2), 100000, 100000)));
  EXPECT_TRUE(UIImage::fromPNG(withHeaderSize(encodedPng(2, 2), 2, 2))) << "the patch itself is sound";
  EXPECT_TRUE(UIImage::fromPNG(writeWithLibpng(kMaxImageSide, 1, PNG_FORMAT_GRAY, Bytes(kMaxImageSide))));
  EXPECT_FALSE(
      UIImage::fromPNG(writeWithLibpng(kMaxImageSide + 1, 1, PNG_FORMAT_GRAY, Bytes(kMaxImageSide + 1))));
  EXPECT_FALSE(
      UIImage::fromPNG(writeWithLibpng(1, kMaxImageSide + 1, PNG_FORMAT_GRAY, Bytes(kMaxImageSide + 1))));
  const int side = 4097;  // within the side limit, over the pixel limit
  static_assert(std::size_t{side} * side > kMaxImagePixels);
  EXPECT_FALSE(
      UIImage::fromPNG(writeWithLibpng(side, side, PNG_FORMAT_GRAY, Bytes(std::size_t{side} * side))));
}

}  // namespace
