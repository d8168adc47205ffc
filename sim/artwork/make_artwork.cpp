// Draws the sample queue's cover art at build time, so that no binary file lives in the
// sources: make_artwork DIR NAME... writes DIR/NAME.png for each NAME, each in colours of
// its own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/uikit/image.h"

namespace {

constexpr int kSide = 240;

struct Rgb {
  double r, g, b;
};

Rgb hue(double h) {
  auto channel = [h](double shift) { return 0.5 + 0.5 * std::cos(2 * std::numbers::pi * (h + shift)); };
  return {channel(0.0), channel(1.0 / 3), channel(2.0 / 3)};
}

std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// A diagonal gradient between two hues with a record in the middle.
std::vector<std::uint8_t> cover(int index) {
  Rgb from = hue(index * 0.17), to = hue(index * 0.17 + 0.35);
  std::vector<std::uint8_t> rgba;
  rgba.reserve(kSide * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      double t = (x + y) / (2.0 * kSide);
      Rgb c{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t};
      double d = std::hypot(x - kSide / 2.0, y - kSide / 2.0);
      if (d < kSide * 0.38) {
        double groove = 0.12 + 0.05 * std::sin(d * 0.9);
        c = d < kSide * 0.12 ? Rgb{1 - c.r * 0.3, 1 - c.g * 0.3, 1 - c.b * 0.3} : Rgb{groove, groove, groove};
      }
      rgba.insert(rgba.end(), {byte(c.r), byte(c.g), byte(c.b), 255});
    }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_artwork DIR NAME...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    auto png = UIImagePNGRepresentation(UIImage::make(kSide, kSide, cover(i - 2)));
    std::string path = std::string(argv[1]) + "/" + argv[i] + ".png";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (png)
      out.write(reinterpret_cast<const char*>(png->bytes().data()),
                static_cast<std::streamsize>(png->length()));
    if (!png || !out.flush()) {
      std::fprintf(stderr, "make_artwork: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
