// UIImage: RGBA pixels with a size in pixels and a scale; PNG in and out (libpng).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/foundation/data.h"
#include "platform/uikit/geometry.h"

class PLATFORM_EXPORT UIImage final : public objc_object {
public:
  // `rgba` holds width * height * 4 bytes, row by row; null when it does not.
  static objc::Ref<UIImage> make(int width, int height, std::vector<std::uint8_t> rgba,
                                 double scale = 1.0);
  // Null when the bytes are no PNG.
  static objc::Ref<UIImage> fromPNG(std::span<const std::uint8_t> png);
  static Class classObject() noexcept;

  int pixelWidth() const noexcept { return width_; }
  int pixelHeight() const noexcept { return height_; }
  double scale() const noexcept { return scale_; }
  // In points: pixels divided by scale.
  CGSize size() const noexcept;
  std::span<const std::uint8_t> rgba() const noexcept { return rgba_; }
  // A copy resampled to width by height pixels.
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
