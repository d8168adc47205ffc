// The cover path (PNG or JPEG bytes to the 60x60 artwork) on any bytes: it must not
// crash, leak or read out of bounds, and what it yields must be a 60x60 PNG that the
// platform's decoder reads back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "desktop/shared/cover/cover.h"
#include "platform/uikit/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cover::Fitted fitted = cover::fitCover(std::span<const std::uint8_t>(data, size));
  if (!fitted.ok()) {
    if (fitted.error.empty()) {
      std::fprintf(stderr, "refused without a reason\n");
      std::abort();
    }
    return 0;
  }
  objc::Ref<UIImage> back = UIImage::fromPNG(fitted.png);
  if (!back || back->pixelWidth() != cover::kSide || back->pixelHeight() != cover::kSide) {
    std::fprintf(stderr, "the artwork is no %dx%d PNG\n", cover::kSide, cover::kSide);
    std::abort();
  }
  return 0;
}
