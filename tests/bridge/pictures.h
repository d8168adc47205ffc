// Pictures for the bridge's tests, made in the test: one colour a picture, as PNG
// (through the platform's writer) or JPEG (libjpeg-turbo), and the pixels of a PNG read
// back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bridge_test {

using Rgba = std::array<std::uint8_t, 4>;
using Bytes = std::vector<std::uint8_t>;

Bytes solidPng(int width, int height, Rgba colour);
// RGBA pixels, row by row, as PNG (the platform's writer) or as RGB JPEG (alpha dropped).
Bytes pngOf(int width, int height, std::vector<std::uint8_t> rgba);
Bytes jpegOf(int width, int height, const std::vector<std::uint8_t>& rgba);
// RGB, or CMYK stored inverted as Adobe's writers do (what every decoder assumes).
Bytes solidJpeg(int width, int height, Rgba colour, bool cmyk = false);
std::string asText(const Bytes& bytes);

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  Rgba at(int x, int y) const;
};
// The pixels of PNG bytes; empty when they are no PNG.
Pixels pixelsOf(const std::string& png);

// True when every channel is within `tolerance` (JPEG is lossy).
bool near(Rgba a, Rgba b, int tolerance = 0);

}  // namespace bridge_test
