// UIImagePNGRepresentation of the 60 by 60 artwork (natural_image.h) against libpng's
// simplified writer at its default settings, on the same pixels in the same run: the
// artwork is opaque, so UIImagePNGRepresentation writes it as RGB, and the writer is
// given the same RGB pixels (the alpha channel dropped before the timing). Each
// reports the size of what it wrote as the counter "bytes". The goal is at most 0.35x
// the simplified writer's time at no more than 1.3x its size.
//
// Beside them, the decode that the host's fetcher and the service run on that artwork:
// UIImage::fromPNG against libpng's simplified reader at its defaults, both reading the
// bytes UIImagePNGRepresentation wrote.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "bench/natural_image.h"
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

// png_image_write_to_memory with nothing but the format set: libpng's defaults.
void LibpngSimplified60(benchmark::State& state) {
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
    bytes = out.size();
    if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, rgb.data(), 0, nullptr))
      return state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(LibpngSimplified60);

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
