/*
 * Adds seeded noise to three linear gradients, pixel by pixel, to build a repeatable picture.
 */
#include "bench/natural_image.h"

#include <algorithm>
#include <random>

namespace bench {

std::vector<std::uint8_t> naturalImage(int side, unsigned seed) {
  std::mt19937 noise(seed);  // the engine's sequence is fixed by the standard
  // The cast precedes the subtraction, which would otherwise wrap in unsigned arithmetic.
  auto jitter = [&noise] { return static_cast<int>(noise() % 17) - 8; };  // -8 .. 8
  auto channel = [](int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); };
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      int r = 40 + x * 180 / side, g = 200 - y * 150 / side, b = 60 + (x + y) * 90 / side;
      // Braced elements are evaluated left to right, so the red, green and blue draws keep one
      // order.
      rgba.insert(rgba.end(), {channel(r + jitter()), channel(g + jitter()), channel(b + jitter()), 255});
    }
  return rgba;
}

}  // namespace bench
