// Private to uikit: the size of an image's pixel buffer, within the image limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/uikit/image.h"

namespace uikit::detail {

// Bytes of a width by height RGBA buffer; nothing when a side is negative or the image
// is over kMaxImageSide or kMaxImagePixels. Takes 64-bit sides so that a PNG header's
// 32-bit unsigned fields are checked before anything narrows them.
inline std::optional<std::size_t> rgbaBytes(std::int64_t width, std::int64_t height) noexcept {
  if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide) return std::nullopt;
  auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels > kMaxImagePixels) return std::nullopt;
  return pixels * 4;
}

}  // namespace uikit::detail
