// A PNG of a `width` by `height` pattern, as UIImagePNGRepresentation writes it: what the
// tests of reading PNGs start from. Here because the files of uikit_test are compiled
// together, where each one's own copy would be a second definition.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/uikit/image.h"

namespace pelquin::test {

inline std::vector<std::uint8_t> encodedPng(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37);
  auto png = UIImagePNGRepresentation(UIImage::make(width, height, rgba).get());
  return {png->bytes().begin(), png->bytes().end()};
}

}  // namespace pelquin::test
