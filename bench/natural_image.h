// The artwork of the benchmarks: a 60 by 60 image like a photograph's detail, a smooth
// gradient in each channel with noise on top, from a fixed seed so every run encodes the
// same pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

inline constexpr int kArtworkSide = 60;

inline constexpr unsigned kArtworkSeed = 20160223;

// RGBA, row by row, opaque. Another `seed` gives another noise: a distinct cover alike.
std::vector<std::uint8_t> naturalImage(int side = kArtworkSide, unsigned seed = kArtworkSeed);

}  // namespace bench
