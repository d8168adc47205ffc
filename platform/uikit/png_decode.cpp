// UIImage::fromPNG and pngPixelSize: libpng's simplified reader, with the size checked
// before pixels.
//
// The simplified reader does every colour type and bit depth to 8-bit RGBA, keeps its
// messages to itself and reports failure by result, so nothing here jumps.
#include <png.h>

#include <cstring>
#include <limits>

#include "platform/uikit/image.h"
#include "platform/uikit/image_pixels.h"
#include "platform/uikit/png_size.h"

namespace {

constexpr std::size_t kSignatureBytes = 8;

// Owns a simplified-API reader; freeing it twice is harmless.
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

// Reads the signature and every chunk up to the image data into `image`.
bool beginRead(png_image& image, std::span<const std::uint8_t> png) {
  if (png.size() < kSignatureBytes || png_sig_cmp(png.data(), 0, kSignatureBytes) != 0) return false;
  return png_image_begin_read_from_memory(&image, png.data(), png.size()) != 0;
}

}  // namespace

objc::Ref<UIImage> UIImage::fromPNG(std::span<const std::uint8_t> png) {
  PngReadImage reader;
  png_image& image = reader.get();
  if (!beginRead(image, png)) return nullptr;
  auto bytes = uikit::detail::rgbaBytes(image.width, image.height);
  if (!bytes || *bytes == 0) return nullptr;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(*bytes);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return nullptr;
  return make(static_cast<int>(image.width), static_cast<int>(image.height), std::move(rgba));
}

std::optional<std::pair<int, int>> uikit::pngPixelSize(std::span<const std::uint8_t> png) {
  PngReadImage reader;
  png_image& image = reader.get();
  if (!beginRead(image, png)) return std::nullopt;
  constexpr auto kMax = static_cast<png_uint_32>(std::numeric_limits<int>::max());
  if (image.width == 0 || image.height == 0 || image.width > kMax || image.height > kMax) return std::nullopt;
  return std::pair{static_cast<int>(image.width), static_cast<int>(image.height)};
}
