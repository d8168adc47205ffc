#include "desktop/shared/cover/cover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "desktop/shared/cover/jpeg_decode.h"
#include "platform/uikit/png_size.h"

namespace cover {

namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t kJpegStart[] = {0xff, 0xd8, 0xff};

bool startsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> head) {
  return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

bool overLimits(int width, int height) {
  return width > kMaxImageSide || height > kMaxImageSide ||
         static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxImagePixels;
}

struct Decoded {
  objc::Ref<UIImage> image;
  Placement placement{};  // of the picture's own size, which a JPEG's decoder may scale
  std::string error;
};

// libpng through the platform's decoder, whose limits are these; the header is read on
// its own first, to say why a picture is refused.
Decoded decodePng(std::span<const std::uint8_t> png) {
  auto size = uikit::pngPixelSize(png);
  if (!size) return {nullptr, {}, "a PNG whose header cannot be read"};
  if (overLimits(size->first, size->second))
    return {nullptr,
            {},
            "a PNG that claims " + std::to_string(size->first) + "x" + std::to_string(size->second) +
                " pixels"};
  auto image = UIImage::fromPNG(png);
  if (!image) return {nullptr, {}, "a PNG that cannot be decoded"};
  return {image, placementOf(image->pixelWidth(), image->pixelHeight()), {}};
}

Decoded decode(std::span<const std::uint8_t> picture) {
  if (startsWith(picture, kPngSignature)) return decodePng(picture);
  if (startsWith(picture, kJpegStart)) {
    auto jpeg = detail::decodeJpeg(picture);
    return {jpeg.image, placementOf(jpeg.width, jpeg.height), jpeg.error};
  }
  return {nullptr, {}, "neither a PNG nor a JPEG"};
}

// The image scaled to its placement, its rows copied into a transparent canvas.
objc::Ref<UIImage> onCanvas(const UIImage& image, const Placement& at) {
  objc::Ref<UIImage> scaled = image.scaledTo(at.width, at.height);
  if (!scaled) return nullptr;
  std::vector<std::uint8_t> canvas(std::size_t{kSide} * kSide * 4, 0);
  const std::size_t row = std::size_t(at.width) * 4;
  for (int y = 0; y < at.height; ++y)
    std::memcpy(canvas.data() + (std::size_t(at.top + y) * kSide + std::size_t(at.left)) * 4,
                scaled->rgba().data() + std::size_t(y) * row, row);
  return UIImage::make(kSide, kSide, std::move(canvas));
}

}  // namespace

Placement placementOf(int width, int height) {
  if (width <= 0 || height <= 0) return {kSide, kSide, 0, 0};
  const bool wide = width >= height;
  const double ratio = wide ? static_cast<double>(height) / width : static_cast<double>(width) / height;
  const int shorter = std::clamp(static_cast<int>(std::lround(kSide * ratio)), 1, kSide);
  const int w = wide ? kSide : shorter, h = wide ? shorter : kSide;
  return {w, h, (kSide - w) / 2, (kSide - h) / 2};
}

Fitted fitCover(std::span<const std::uint8_t> picture) {
  if (picture.size() > kMaxPictureBytes)
    return {{}, "a picture of " + std::to_string(picture.size()) + " bytes, over 16 MiB"};
  Decoded decoded = decode(picture);
  if (!decoded.image) return {{}, decoded.error};
  objc::Ref<UIImage> canvas = onCanvas(*decoded.image, decoded.placement);
  objc::Ref<NSData> png = canvas ? UIImagePNGRepresentation(canvas.get()) : nullptr;
  if (!png) return {{}, "an image that cannot be fitted"};
  return {std::vector<std::uint8_t>(png->bytes().begin(), png->bytes().end()), {}};
}

}  // namespace cover
