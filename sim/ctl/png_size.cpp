#include "sim/ctl/png_size.h"

#include <png.h>

#include <cstring>
#include <limits>

namespace ctl {

namespace {

constexpr std::size_t kSignatureBytes = 8;

// Owns a simplified-API reader, which reports failure by result and never jumps.
class PngReadImage {
public:
  PngReadImage() noexcept {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngReadImage() { png_image_free(&image_); }
  PngReadImage(const PngReadImage&) = delete;
  PngReadImage& operator=(const PngReadImage&) = delete;

  png_image& get() noexcept { return image_; }

private:
  png_image image_;
};

}  // namespace

std::optional<std::pair<int, int>> pngSize(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSignatureBytes || png_sig_cmp(bytes.data(), 0, kSignatureBytes) != 0) return std::nullopt;
  PngReadImage reader;
  png_image& image = reader.get();
  // Reads up to the first image data chunk: what png_read_info checks, no pixels.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  constexpr auto kMax = static_cast<png_uint_32>(std::numeric_limits<int>::max());
  if (image.width == 0 || image.height == 0 || image.width > kMax || image.height > kMax) return std::nullopt;
  return std::pair{static_cast<int>(image.width), static_cast<int>(image.height)};
}

}  // namespace ctl
