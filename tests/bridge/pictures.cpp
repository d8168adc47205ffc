/*
 * Encodes raw RGBA pixels as PNG through UIImage or as JPEG through libjpeg, and decodes PNG back
 * to pixels so that a test can compare colours. The solid makers and the per-pixel ones share an
 * encoder for each format: solidPng fills a buffer and passes it to pngOf, while solidJpeg and
 * jpegOf give jpegRows a function that yields one row at a time. The libjpeg state lives in a
 * local object for the length of one encoding, so calls share nothing. JPEG loses precision, so
 * its colours are compared with near() and a tolerance.
 */
#include "tests/bridge/pictures.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "platform/uikit/image.h"

namespace bridge_test {

namespace {

struct Compressor {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  Compressor() {
    info.err = jpeg_std_error(&errors);  // a failure here exits the test: it is the test's bug
    // The error handler must be in place before this call, which already reports its own failures
    // through it.
    jpeg_create_compress(&info);
    // libjpeg keeps the addresses of out and size, and allocates the buffer itself because out
    // starts null.
    jpeg_mem_dest(&info, &out, &size);
  }
  ~Compressor() {
    jpeg_destroy_compress(&info);
    std::free(out);  // NOLINT: libjpeg's buffer is malloc'd
  }
  // A copy would free the same buffer twice, and its info would still point into the object it was
  // copied from.
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

}  // namespace

Bytes pngOf(int width, int height, std::vector<std::uint8_t> rgba) {
  auto png = UIImagePNGRepresentation(UIImage::make(width, height, std::move(rgba)).get());
  if (!png) throw std::runtime_error("cannot write a test PNG");
  return {png->bytes().begin(), png->bytes().end()};
}

Bytes solidPng(int width, int height, Rgba colour) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
  return pngOf(width, height, std::move(rgba));
}

namespace {

// Writes `height` rows, each `rowOf(y)`, of `components` channels a pixel.
template <class Row>
Bytes jpegRows(int width, int height, bool cmyk, Row rowOf) {
  Compressor c;
  c.info.image_width = static_cast<JDIMENSION>(width);
  c.info.image_height = static_cast<JDIMENSION>(height);
  c.info.input_components = cmyk ? 4 : 3;
  c.info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // Reads in_color_space, so that is set first; it also resets quality and the Adobe flag, so
  // those are set after it.
  jpeg_set_defaults(&c.info);
  jpeg_set_quality(&c.info, 95, TRUE);
  if (cmyk) c.info.write_Adobe_marker = TRUE;
  jpeg_start_compress(&c.info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is both the loop's counter and the y given
  // to rowOf.
  while (c.info.next_scanline < c.info.image_height) {
    std::vector<std::uint8_t> row = rowOf(static_cast<int>(c.info.next_scanline));
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&c.info, &line, 1);
  }
  jpeg_finish_compress(&c.info);
  // size and out are final only after jpeg_finish_compress; the bytes are copied here before c's
  // destructor frees them.
  return {c.out, c.out + c.size};
}

}  // namespace

Bytes solidJpeg(int width, int height, Rgba colour, bool cmyk) {
  std::vector<std::uint8_t> row;
  for (int x = 0; x < width; ++x)
    for (int ch = 0; ch < (cmyk ? 4 : 3); ++ch)
      // Adobe's inverted inks: stored C, M, Y are R, G, B and K is 255 (no black).
      row.push_back(cmyk ? static_cast<std::uint8_t>(ch < 3 ? colour[static_cast<std::size_t>(ch)] : 255)
                         : colour[static_cast<std::size_t>(ch)]);
  return jpegRows(width, height, cmyk, [&row](int) { return row; });
}

Bytes jpegOf(int width, int height, const std::vector<std::uint8_t>& rgba) {
  return jpegRows(width, height, false, [&](int y) {
    std::vector<std::uint8_t> row;
    // With width 3, row 2 starts at 2 * 3 * 4 = 24 and ends before 36; taking 3 bytes of each 4
    // gives a 9-byte RGB row.
    const auto start = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    for (std::size_t i = start; i < start + static_cast<std::size_t>(width) * 4; i += 4)
      row.insert(row.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i),
                 rgba.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    return row;
  });
}

std::string asText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Coordinates are not checked: x must be below width and y below height. With width 3, pixel (1,
// 2) starts at byte (2 * 3 + 1) * 4 = 28.
Rgba Pixels::at(int x, int y) const {
  const auto i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

Pixels pixelsOf(const std::string& png) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());  // NOLINT
  auto image = UIImage::fromPNG(bytes);
  if (!image) return {};
  return {image->pixelWidth(), image->pixelHeight(), {image->rgba().begin(), image->rgba().end()}};
}

// Alpha counts like the colours, and the limit itself passes: 250 against 245 is near at tolerance
// 5, not at 4.
bool near(Rgba a, Rgba b, int tolerance) {
  for (std::size_t i = 0; i < 4; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  return true;
}

}  // namespace bridge_test
