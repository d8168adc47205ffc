// PNG decoding (UIImage::fromPNG) on any bytes: it must not crash, leak or read out of
// bounds, and an image it yields must be as large as its header says and within the
// image limits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/uikit/image.h"
#include "platform/uikit/png_size.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> png(data, size);
  objc::Ref<UIImage> image = UIImage::fromPNG(png);
  if (!image) return 0;
  auto header = uikit::pngPixelSize(png);
  auto width = static_cast<std::size_t>(image->pixelWidth()),
       height = static_cast<std::size_t>(image->pixelHeight());
  bool sizeAgrees = header && header->first == image->pixelWidth() && header->second == image->pixelHeight();
  bool withinLimits = width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
  if (!sizeAgrees || !withinLimits || image->rgba().size() != width * height * 4) {
    std::fprintf(stderr, "decoded %zux%zu with %zu bytes; header says %dx%d\n", width, height,
                 image->rgba().size(), header ? header->first : -1, header ? header->second : -1);
    std::abort();
  }
  return 0;
}
