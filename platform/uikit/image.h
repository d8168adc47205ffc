// UIImage: RGBA pixels with a size in pixels and a scale; PNG in (libpng) and out (libdeflate).
//
// Pixels are 8-bit RGBA, not premultiplied, row by row with no padding. An image is at
// most kMaxImageSide pixels on a side and kMaxImagePixels in all; an image of no pixels
// (0 by 0, or +new) is empty and has no PNG representation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/foundation/data.h"
#include "platform/uikit/geometry.h"

inline constexpr int kMaxImageSide = 8192;
inline constexpr std::size_t kMaxImagePixels = std::size_t{4096} * 4096;

class PLATFORM_EXPORT UIImage final : public objc_object {
public:
  // `rgba` holds width * height * 4 bytes, row by row; null when it does not, when the
  // size is negative or over the limits, or when `scale` is not a positive number.
  static objc::Ref<UIImage> make(int width, int height, std::vector<std::uint8_t> rgba, double scale = 1.0);
  // Null when the bytes are no PNG, are cut short, or describe an image over the limits
  // (checked before any pixel is read). The scale is 1.
  static objc::Ref<UIImage> fromPNG(std::span<const std::uint8_t> png);
  static Class classObject() noexcept;

  int pixelWidth() const noexcept { return width_; }
  int pixelHeight() const noexcept { return height_; }
  double scale() const noexcept { return scale_; }
  // In points: pixels divided by scale.
  CGSize size() const noexcept;
  std::span<const std::uint8_t> rgba() const noexcept { return rgba_; }
  // A copy resampled to width by height pixels (box filter, see image_scale.cpp), with
  // the same scale. Null when this image is empty or the new size is not positive or is
  // over the limits.
  objc::Ref<UIImage> scaledTo(int width, int height) const;

private:
  UIImage(int width, int height, std::vector<std::uint8_t> rgba, double scale);
  int width_, height_;
  double scale_;
  std::vector<std::uint8_t> rgba_;
};

PLATFORM_EXPORT const UIImage* asImage(id obj) noexcept;

// PNG bytes of the image's pixels; null for a null or empty image, or an object that is
// not an image. The scale is not kept in the PNG.
PLATFORM_EXPORT objc::Ref<NSData> UIImagePNGRepresentation(id image);
