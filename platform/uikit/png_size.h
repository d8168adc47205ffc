// A PNG's width and height as its header declares them, without decoding its pixels, as
// an image source's properties give them on the platform: for a reader that reports
// sizes and draws nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/runtime/export.h"

namespace uikit {

// Width and height when the bytes begin as a PNG: the signature, then a header chunk and
// every chunk up to the image data that libpng accepts (fields in range, CRCs right).
// The image data itself is not inflated, so damage there goes unnoticed.
PLATFORM_EXPORT std::optional<std::pair<int, int>> pngPixelSize(std::span<const std::uint8_t> png);

}  // namespace uikit
