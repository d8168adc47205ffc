// UIImagePNGRepresentation of the 60 by 60 artwork (natural_image.h) against libpng's
// simplified writer at its default settings, on the same pixels in the same run. Each
// reports the size of what it wrote as the counter "bytes". The goal is at most 0.35x
// the simplified writer's time at no more than 1.3x its size.
#include <benchmark/benchmark.h>
#include <png.h>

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
  std::vector<std::uint8_t> out(rgba.size() * 2 + 1024);
  png_alloc_size_t bytes = 0;
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = bench::kArtworkSide;
    image.format = PNG_FORMAT_RGBA;
    bytes = out.size();
    if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, rgba.data(), 0, nullptr))
      return state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(LibpngSimplified60);

}  // namespace

BENCHMARK_MAIN();
