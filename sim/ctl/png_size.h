// What a received byte buffer says of itself as a PNG, without inflating its pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace ctl {

// Width and height when the bytes begin as a PNG: the signature, then a header chunk and
// every chunk up to the image data that libpng accepts (fields in range, CRCs right).
// The image data itself is not inflated: a listener keeping up with a busy app prints
// sizes, it does not draw.
std::optional<std::pair<int, int>> pngSize(std::span<const std::uint8_t> bytes);

}  // namespace ctl
