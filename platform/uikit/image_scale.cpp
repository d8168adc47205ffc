// UIImage::scaledTo: resampling by area (a box filter).
//
// Each new pixel is the average of the source area it covers, each source pixel weighted
// by how much of it falls inside: downscaling sees every source pixel, upscaling blends at
// most two per axis. Colour is averaged weighted by alpha, so a transparent pixel lends no
// colour to its neighbours; where everything is transparent the colour is 0.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "platform/uikit/image.h"
#include "platform/uikit/image_pixels.h"

namespace {

// The source pixels that one destination pixel covers along one axis.
struct Coverage {
  int first;
  std::vector<double> weights;  // of source pixels first, first + 1, ...
};

std::vector<Coverage> coverageAlong(int from, int to) {
  std::vector<Coverage> axis(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double begin = i * step, end = (i + 1) * step;
    const int first = static_cast<int>(std::floor(begin));
    const int last = std::min(from - 1, static_cast<int>(std::ceil(end)) - 1);
    Coverage& c = axis[static_cast<std::size_t>(i)];
    c.first = first;
    for (int s = first; s <= last; ++s)
      c.weights.push_back(std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s)));
  }
  return axis;
}

std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// One destination pixel from the area that `cx` by `cy` covers.
void averageArea(const std::uint8_t* src, int srcWidth, const Coverage& cx, const Coverage& cy,
                 std::uint8_t* out) {
  double area = 0, alpha = 0, colour[3] = {0, 0, 0};
  for (std::size_t j = 0; j < cy.weights.size(); ++j) {
    const std::uint8_t* row = src + (static_cast<std::size_t>(cy.first) + j) * srcWidth * 4;
    for (std::size_t i = 0; i < cx.weights.size(); ++i) {
      const std::uint8_t* p = row + (static_cast<std::size_t>(cx.first) + i) * 4;
      const double w = cx.weights[i] * cy.weights[j];
      const double wa = w * p[3];
      area += w;
      alpha += wa;
      for (int k = 0; k < 3; ++k) colour[k] += wa * p[k];
    }
  }
  for (int k = 0; k < 3; ++k) out[k] = alpha > 0 ? toByte(colour[k] / alpha) : 0;
  out[3] = toByte(alpha / area);
}

// What the box filter yields at the same size, without its arithmetic: each pixel covers
// exactly itself, so it keeps its colour, or none where it is transparent. A fetcher
// asked for artwork at its own size (60 by 60) lands here on every fetch.
std::vector<std::uint8_t> sameSize(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> out(rgba.begin(), rgba.end());
  for (std::size_t i = 0; i < out.size(); i += 4)
    if (out[i + 3] == 0) out[i] = out[i + 1] = out[i + 2] = 0;
  return out;
}

}  // namespace

objc::Ref<UIImage> UIImage::scaledTo(int width, int height) const {
  if (rgba_.empty() || width <= 0 || height <= 0) return nullptr;
  auto bytes = uikit::detail::rgbaBytes(width, height);
  if (!bytes) return nullptr;
  if (width == width_ && height == height_) return make(width, height, sameSize(rgba_), scale_);
  const auto columns = coverageAlong(width_, width);
  const auto rows = coverageAlong(height_, height);
  std::vector<std::uint8_t> out(*bytes);
  std::uint8_t* pixel = out.data();
  for (const Coverage& cy : rows)
    for (const Coverage& cx : columns) {
      averageArea(rgba_.data(), width_, cx, cy, pixel);
      pixel += 4;
    }
  return make(width, height, std::move(out), scale_);
}
