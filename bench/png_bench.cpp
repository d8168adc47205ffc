// UIImagePNGRepresentation of the 60 by 60 artwork (natural_image.h) against the same PNG
// written with zlib as a user who wanted speed would write it (zlib_png.h: level 1, the
// same filter, the stream kept), with the default strategy and with Z_RLE; the faster of
// the two is the baseline. The goal is at most 0.5x its time at no more than 1.1x its
// size. libpng's simplified writer at its defaults and with PNG_IMAGE_FLAG_FAST are
// shown beside, given the same RGB pixels (the alpha dropped before the timing). Each
// reports the size of what it wrote as the counter "bytes"; each baseline's PNG must
// decode to the artwork's pixels.
//
// Beside them, the decode that the host's fetcher and the service run on that artwork:
// UIImage::fromPNG against libpng's simplified reader at its defaults, both reading the
// bytes UIImagePNGRepresentation wrote.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "bench/natural_image.h"
#include "bench/zlib_png.h"
#include "platform/uikit/image.h"

namespace {

void UIImagePNGRepresentation60(benchmark::State& state) {
  objc::Ref<UIImage> image = UIImage::make(bench::kArtworkSide, bench::kArtworkSide, bench::naturalImage());
  std::size_t bytes = 0;
  for (auto _ : state) {
    objc::Ref<NSData> png = UIImagePNGRepresentation(image);
    if (!png) return state.SkipWithError("no PNG");
    bytes = png->length();
    benchmark::DoNotOptimize(png.get());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(UIImagePNGRepresentation60);

// Whether `png` decodes to `rgba`: a baseline that wrote something else would not count.
bool decodesTo(std::span<const std::uint8_t> png, const std::vector<std::uint8_t>& rgba) {
  objc::Ref<UIImage> image = UIImage::fromPNG(png);
  return image && std::equal(image->rgba().begin(), image->rgba().end(), rgba.begin(), rgba.end());
}

void zlibLevel1(benchmark::State& state, int strategy) {
  const std::vector<std::uint8_t> rgba = bench::naturalImage();
  bench::ZlibPngWriter writer(strategy);
  if (!decodesTo(writer.write(rgba, bench::kArtworkSide), rgba)) return state.SkipWithError("not the image");
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> png = writer.write(rgba, bench::kArtworkSide);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
void ZlibLevel1Reused60(benchmark::State& state) { zlibLevel1(state, Z_DEFAULT_STRATEGY); }
void ZlibRleLevel1Reused60(benchmark::State& state) { zlibLevel1(state, Z_RLE); }
BENCHMARK(ZlibLevel1Reused60);
BENCHMARK(ZlibRleLevel1Reused60);

// png_image_write_to_memory with the format and `flags` set, nothing else.
void libpngSimplified(benchmark::State& state, png_uint_32 flags) {
  const std::vector<std::uint8_t> rgba = bench::naturalImage();
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
  std::vector<std::uint8_t> out(rgba.size() * 2 + 1024);
  png_alloc_size_t bytes = 0;
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = bench::kArtworkSide;
    image.format = PNG_FORMAT_RGB;
    image.flags = flags;
    bytes = out.size();
    if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, rgb.data(), 0, nullptr))
      return state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (!decodesTo({out.data(), bytes}, rgba)) return state.SkipWithError("not the image");
  state.counters["bytes"] = static_cast<double>(bytes);
}
void LibpngSimplified60(benchmark::State& state) { libpngSimplified(state, 0); }
void LibpngSimplifiedFast60(benchmark::State& state) { libpngSimplified(state, PNG_IMAGE_FLAG_FAST); }
BENCHMARK(LibpngSimplified60);
BENCHMARK(LibpngSimplifiedFast60);

std::vector<std::uint8_t> artworkPNG() {
  objc::Ref<UIImage> image = UIImage::make(bench::kArtworkSide, bench::kArtworkSide, bench::naturalImage());
  objc::Ref<NSData> png = UIImagePNGRepresentation(image);
  if (!png) return {};
  return {png->bytes().begin(), png->bytes().end()};
}

void UIImageFromPNG60(benchmark::State& state) {
  const std::vector<std::uint8_t> png = artworkPNG();
  for (auto _ : state) {
    objc::Ref<UIImage> image = UIImage::fromPNG(png);
    if (!image) return state.SkipWithError("no image");
    benchmark::DoNotOptimize(image.get());
  }
}
BENCHMARK(UIImageFromPNG60);

// png_image_begin_read_from_memory and png_image_finish_read to RGBA, into a buffer made
// for each image as fromPNG makes one.
void LibpngSimplifiedRead60(benchmark::State& state) {
  const std::vector<std::uint8_t> png = artworkPNG();
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
      return state.SkipWithError("libpng failed");
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
      return state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(rgba.data());
  }
}
BENCHMARK(LibpngSimplifiedRead60);

}  // namespace

BENCHMARK_MAIN();
