// Every kind of PNG decodes to the colours it stores: each colour type at each bit depth,
// palettes with and without transparency, transparent grey and RGB values, interlacing.
// 16-bit samples are scaled to 8 bits, never gamma-converted. The fixtures are written
// with libpng's own writer; what they must decode to follows from the PNG format alone.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uikit/image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One image to write and the facts its decoded pixels are worked out from. The samples run row by
// row, channel by channel, and must number width * height * channels, because packRow and
// expectedRgba index them without a bounds check.
struct Fixture {
  const char* what;
  int width, height;
  int colorType, bitDepth;
  bool interlaced = false;
  std::vector<unsigned> samples;  // per pixel, per channel, at the bit depth (palette: indices)
  std::vector<png_color> palette = {};
  // May be shorter than the palette: entry i belongs to colour i, and expectedRgba takes colours
  // past the end as opaque.
  Bytes paletteAlpha = {};                 // tRNS of a palette
  // Given at the fixture's own bit depth, so it is compared with raw samples before they are
  // widened to 8 bits.
  std::vector<unsigned> transparent = {};  // tRNS of grey (one value) or RGB (three)
};

// Samples per pixel as stored in the file. A palette pixel is a single index, however many
// channels its colour has; RGBA is what falls to the default.
int channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// One row packed as the format stores it: big-endian 16-bit samples, small samples
// packed from the high bits.
Bytes packRow(const Fixture& f, int y) {
  std::size_t perRow = static_cast<std::size_t>(f.width) * channels(f.colorType);
  // Each row starts on a byte of its own, so the bit count is rounded up: 9 samples of 1 bit take
  // (9 + 7) / 8 = 2 bytes. The bytes start as zero, which the OR below depends on.
  Bytes row((perRow * f.bitDepth + 7) / 8);
  for (std::size_t i = 0; i < perRow; ++i) {
    unsigned v = f.samples[static_cast<std::size_t>(y) * perRow + i];
    if (f.bitDepth == 16) {
      row[2 * i] = static_cast<std::uint8_t>(v >> 8);
      row[2 * i + 1] = static_cast<std::uint8_t>(v);
    } else {
      std::size_t bit = i * f.bitDepth;
      // The shift puts the earliest sample in the highest bits. At 2 bits, sample 1 has bit = 2
      // and shifts by 8 - 2 - 2 = 4, landing just below sample 0. At 8 bits the shift is 0 and the
      // sample fills its byte.
      row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | v << (8 - f.bitDepth - bit % 8));
    }
  }
  return row;
}

// libpng hands over the encoded file in pieces, so each call must append. The I/O pointer is the
// vector that writeRows registers with png_set_write_fn.
void appendToBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Rows prepared before the jump point: nothing with a destructor lives across it.
bool writeRows(Bytes& out, const Fixture& f, std::vector<Bytes>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info stands for either creation failing, so one check covers both. Destroying is
  // harmless when png itself is null.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports an error by jumping back here, where setjmp then returns nonzero. Both structs
  // are released and the caller sees false; out may already hold part of a file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, appendToBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), f.bitDepth,
               f.colorType, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.paletteAlpha.empty())
    png_set_tRNS(png, info, f.paletteAlpha.data(), static_cast<int>(f.paletteAlpha.size()), nullptr);
  if (!f.transparent.empty()) {
    // Grey and RGB images name one transparent colour instead of a list of alphas. It goes in
    // unscaled, at the image's bit depth, and the number of values tells grey from RGB.
    png_color_16 value{};
    if (f.transparent.size() == 1) {
      value.gray = static_cast<png_uint_16>(f.transparent[0]);
    } else {
      value.red = static_cast<png_uint_16>(f.transparent[0]);
      value.green = static_cast<png_uint_16>(f.transparent[1]);
      value.blue = static_cast<png_uint_16>(f.transparent[2]);
    }
    png_set_tRNS(png, info, nullptr, 0, &value);
  }
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  // libpng keeps these pointers rather than copying the pixels, so both the pointer array and the
  // rows must stay in place until png_write_png returns.
  png_set_rows(png, info, pointers.data());
  // The identity transform writes the rows as they are, which is right because packRow already
  // laid them out in file order. For interlaced fixtures libpng picks each pass's pixels out of
  // the same full rows.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Packs all rows first, then encodes them. A failed write is recorded against the fixture's name,
// yet the bytes produced so far are still returned.
Bytes write(const Fixture& f) {
  std::vector<Bytes> rows;
  for (int y = 0; y < f.height; ++y) rows.push_back(packRow(f, y));
  Bytes out;
  EXPECT_TRUE(writeRows(out, f, rows)) << f.what;
  return out;
}

// A sample as 8 bits: 16-bit ones are the fixtures' multiples of 257, so scaling and
// truncating agree; small ones are spread over 0..255.
std::uint8_t eightBits(unsigned v, int depth) {
  // 257 is 0x101, so a value with two equal bytes divides exactly: 0x8080 / 257 = 0x80.
  if (depth == 16) return static_cast<std::uint8_t>(v / 257);
  // The largest sample maps to 255: 2-bit samples become 0, 85, 170 and 255, and a 4-bit 7 becomes
  // 7 * 255 / 15 = 119.
  return static_cast<std::uint8_t>(v * 255 / ((1u << depth) - 1));
}

// What the PNG format says the pixels are, as 8-bit RGBA.
Bytes expectedRgba(const Fixture& f) {
  Bytes rgba;
  int n = channels(f.colorType);
  for (std::size_t p = 0; p < static_cast<std::size_t>(f.width) * f.height; ++p) {
    const unsigned* s = &f.samples[p * n];
    if (f.colorType == PNG_COLOR_TYPE_PALETTE) {
      // A bad index in a fixture throws here instead of reading past the palette.
      const png_color& c = f.palette.at(s[0]);
      // With five alphas for eight colours, indices 5 to 7 come out opaque.
      std::uint8_t alpha = s[0] < f.paletteAlpha.size() ? f.paletteAlpha[s[0]] : 255;
      rgba.insert(rgba.end(), {c.red, c.green, c.blue, alpha});
      continue;
    }
    bool gray = n <= 2;
    std::uint8_t r = eightBits(s[0], f.bitDepth);
    std::uint8_t g = gray ? r : eightBits(s[1], f.bitDepth);
    std::uint8_t b = gray ? r : eightBits(s[2], f.bitDepth);
    std::uint8_t a = 255;
    // Alpha, where the colour type has it, is the last channel of the pixel.
    if (n == 2 || n == 4) a = eightBits(s[n - 1], f.bitDepth);
    // The raw samples must match in every channel: against {1, 2, 3} the pixel {1, 2, 4} stays
    // opaque. A match changes only alpha; the colour is still expected as stored.
    bool isTransparent = !f.transparent.empty() && std::equal(f.transparent.begin(), f.transparent.end(), s);
    if (isTransparent) a = 0;
    rgba.insert(rgba.end(), {r, g, b, a});
  }
  return rgba;
}

// 0..count-1 over and over, at `depth`: every small value appears.
std::vector<unsigned> ramp(std::size_t count, int depth) {
  std::vector<unsigned> v(count);
  unsigned levels = depth == 16 ? 256 : 1u << depth;
  for (std::size_t i = 0; i < count; ++i) {
    // 7 shares no factor with 2, 4, 16 or 256, so stepping by it visits every level before
    // repeating: at 2 bits the order is 0, 3, 2, 1. Neighbouring samples therefore differ, which
    // shows up swapped or shifted ones.
    unsigned level = static_cast<unsigned>(i * 7 % levels);
    // Repeats the level in both bytes, as eightBits expects: 255 becomes 65535.
    v[i] = depth == 16 ? level * 257 : level;
  }
  return v;
}

std::vector<Fixture> fixtures() {
  const std::vector<png_color> palette{{0, 0, 0},      {255, 0, 0}, {0, 128, 0},     {10, 20, 30},
                                       {200, 100, 50}, {1, 2, 3},   {254, 253, 252}, {64, 64, 255}};
  auto indices = [](std::size_t count, unsigned colours) {
    std::vector<unsigned> v(count);
    // Steps by 3 through the palette, 0, 3, 6, 1, 4, 7, 2, 5 for eight colours. The result stays
    // below colours, so that must not exceed the size of the palette used with it.
    for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<unsigned>(i * 3 % colours);
    return v;
  };
  // Sample counts are width * height * channels, such as 45 for 5 by 3 RGB. The fixtures below 8
  // bits that are 9 wide end each row inside a byte, so a decoder that ignores row padding shifts
  // the second row.
  std::vector<Fixture> all{
      {"16-bit RGB, a flat (0x8080, 0x2020, 0xffff)",
       2,
       2,
       PNG_COLOR_TYPE_RGB,
       16,
       false,
       {0x8080, 0x2020, 0xffff, 0x8080, 0x2020, 0xffff, 0x8080, 0x2020, 0xffff, 0x8080, 0x2020, 0xffff}},
      {"8-bit RGB", 5, 3, PNG_COLOR_TYPE_RGB, 8, false, ramp(45, 8)},
      {"8-bit RGBA", 5, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, ramp(60, 8)},
      {"16-bit RGB", 5, 3, PNG_COLOR_TYPE_RGB, 16, false, ramp(45, 16)},
      {"16-bit RGBA", 5, 3, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, ramp(60, 16)},
      {"8-bit grey", 7, 3, PNG_COLOR_TYPE_GRAY, 8, false, ramp(21, 8)},
      {"16-bit grey", 7, 3, PNG_COLOR_TYPE_GRAY, 16, false, ramp(21, 16)},
      {"1-bit grey", 9, 2, PNG_COLOR_TYPE_GRAY, 1, false, ramp(18, 1)},
      {"2-bit grey", 9, 2, PNG_COLOR_TYPE_GRAY, 2, false, ramp(18, 2)},
      {"4-bit grey", 9, 2, PNG_COLOR_TYPE_GRAY, 4, false, ramp(18, 4)},
      {"8-bit grey with alpha", 5, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, ramp(30, 8)},
      {"16-bit grey with alpha", 5, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, ramp(30, 16)},
      {"8-bit grey with a transparent value", 7, 3, PNG_COLOR_TYPE_GRAY, 8, false, ramp(21, 8), {}, {}, {14}},
      {"4-bit grey with a transparent value", 9, 2, PNG_COLOR_TYPE_GRAY, 4, false, ramp(18, 4), {}, {}, {7}},
      {"8-bit RGB with a transparent colour",
       3,
       2,
       PNG_COLOR_TYPE_RGB,
       8,
       false,
       {1, 2, 3, 9, 9, 9, 1, 2, 3, 1, 2, 4, 0, 0, 0, 255, 255, 255},
       {},
       {},
       {1, 2, 3}},
      {"8-bit palette", 5, 3, PNG_COLOR_TYPE_PALETTE, 8, false, indices(15, 8), palette},
      {"8-bit palette with transparency",
       5,
       3,
       PNG_COLOR_TYPE_PALETTE,
       8,
       false,
       indices(15, 8),
       palette,
       {0, 128, 255, 7, 200}},
      {"1-bit palette",
       9,
       2,
       PNG_COLOR_TYPE_PALETTE,
       1,
       false,
       indices(18, 2),
       {palette.begin(), palette.begin() + 2}},
      {"2-bit palette with transparency",
       9,
       2,
       PNG_COLOR_TYPE_PALETTE,
       2,
       false,
       indices(18, 4),
       {palette.begin(), palette.begin() + 4},
       {30, 0}},
      {"4-bit palette", 9, 2, PNG_COLOR_TYPE_PALETTE, 4, false, indices(18, 8), palette},
      {"interlaced 8-bit RGBA", 11, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, ramp(396, 8)},
      {"interlaced 16-bit RGB", 9, 9, PNG_COLOR_TYPE_RGB, 16, true, ramp(243, 16)},
      {"interlaced 2-bit grey", 10, 7, PNG_COLOR_TYPE_GRAY, 2, true, ramp(70, 2)},
      {"interlaced 4-bit palette",
       10,
       7,
       PNG_COLOR_TYPE_PALETTE,
       4,
       true,
       indices(70, 8),
       palette,
       {90, 255, 0}},
  };
  return all;
}

TEST(PngKinds, EachDecodesToTheColoursItStores) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.what);
    objc::Ref<UIImage> image = UIImage::fromPNG(write(f));
    // Ends the whole test, so fixtures after one that fails to decode are not tried.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), f.width);
    EXPECT_EQ(image->pixelHeight(), f.height);
    Bytes got(image->rgba().begin(), image->rgba().end());
    Bytes want = expectedRgba(f);
    // The loop below indexes both buffers by the size of got, so the sizes have to agree first.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); i += 4) {
      Bytes gotPixel(got.begin() + i, got.begin() + i + 4), wantPixel(want.begin() + i, want.begin() + i + 4);
      // Names the pixel as column,row: at width 5, byte offset 28 is pixel 7, reported as 2,1.
      EXPECT_EQ(gotPixel, wantPixel) << "pixel " << i / 4 % f.width << "," << i / 4 / f.width;
      if (gotPixel != wantPixel) break;  // one is enough to see the fault
    }
  }
}

}  // namespace
