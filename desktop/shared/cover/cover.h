// Artwork as the library sends it, from a picture a player gives: PNG or JPEG bytes
// fitted inside kSide by kSide pixels keeping their aspect, centred on a transparent
// canvas, and written by the platform's PNG writer (UIImagePNGRepresentation).
//
// Bounded: at most kMaxPictureBytes in, and a picture whose header claims more than the
// platform's image limits (kMaxImageSide a side, kMaxImagePixels in all) is refused
// before any pixel is decoded. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cover {

inline constexpr int kSide = 60;
inline constexpr std::size_t kMaxPictureBytes = std::size_t{16} * 1024 * 1024;

struct Fitted {
  std::vector<std::uint8_t> png;  // empty when the picture could not be used
  std::string error;              // why, in a few words: "a JPEG cut short"
  bool ok() const noexcept { return !png.empty(); }
};

Fitted fitCover(std::span<const std::uint8_t> picture);

// Where a picture of width by height pixels lands on the canvas: its size once fitted,
// each side at least one pixel, and its offset.
struct Placement {
  int width, height, left, top;
};
Placement placementOf(int width, int height);

}  // namespace cover
