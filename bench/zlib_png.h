// Row 5's baseline: the PNG that UIImagePNGRepresentation writes of an opaque image
// (signature, IHDR, one IDAT, IEND; RGB rows, each Sub-filtered), written as a user who
// wanted speed would write it with zlib: level 1, one z_stream kept and reset for every
// image, the chunks' CRC-32 from zlib. `strategy` is Z_DEFAULT_STRATEGY or Z_RLE.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>
#include <vector>

namespace bench {

class ZlibPngWriter {
public:
  explicit ZlibPngWriter(int strategy);
  ~ZlibPngWriter();
  ZlibPngWriter(const ZlibPngWriter&) = delete;
  ZlibPngWriter& operator=(const ZlibPngWriter&) = delete;

  // The PNG of `rgba` (`side` by `side`, every alpha 255) as RGB; empty when zlib fails.
  std::vector<std::uint8_t> write(std::span<const std::uint8_t> rgba, std::uint32_t side);

private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace bench
