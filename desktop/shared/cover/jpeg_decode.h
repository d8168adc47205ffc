// Private to cover: JPEG bytes to RGBA pixels with libjpeg-turbo.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/uikit/image.h"

namespace cover::detail {

struct DecodedJpeg {
  objc::Ref<UIImage> image;   // null on failure
  int width = 0, height = 0;  // the picture's own size, before the decoder's scaling
  std::string error;
};

// Decodes `jpeg`, scaled down in the decoder by 1/2, 1/4 or 1/8 as far as both sides
// stay at least the picture's fitted size (placementOf), which is all the fitting needs.
// Refused before decoding: a header over the image limits. CMYK is converted to RGB.
DecodedJpeg decodeJpeg(std::span<const std::uint8_t> jpeg);

}  // namespace cover::detail
