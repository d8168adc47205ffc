/*
 * Encodes a square RGBA image as an 8-bit RGB PNG in a single buffer. The pixels are filtered into
 * rows, deflated straight into their place in the buffer, and each chunk is then framed around its
 * payload. Calls on one writer share its z_stream, so they must not overlap.
 */
#include "bench/zlib_png.h"

#include <cstring>

namespace bench {

namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Most significant byte first, as PNG stores integers: 13 becomes 0, 0, 0, 13.
void put32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Length, type, the `size` bytes already at start + 8, CRC.
void frameChunk(std::vector<std::uint8_t>& out, std::size_t start, const char* type, std::size_t size) {
  put32(out.data() + start, static_cast<std::uint32_t>(size));
  std::memcpy(out.data() + start + 4, type, 4);
  // Also cuts off the room deflate left unused, so the next chunk starts at out.size().
  out.resize(start + 8 + size + 4);
  // The CRC covers the type and the data but not the length.
  auto crc = crc32(0, out.data() + start + 4, static_cast<uInt>(4 + size));
  put32(out.data() + start + 8 + size, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> subFilteredRGB(std::span<const std::uint8_t> rgba, std::uint32_t side) {
  std::vector<std::uint8_t> rows(side * (1 + side * 3));
  const std::uint8_t* in = rgba.data();
  std::uint8_t* out = rows.data();
  for (std::uint32_t y = 0; y < side; ++y) {
    *out++ = 1;  // Sub
    // Starts at zero in each row, as Sub takes the pixel before the first to be 0.
    std::uint8_t left[3] = {0, 0, 0};
    for (std::uint32_t x = 0; x < side; ++x, in += 4)
      for (int c = 0; c < 3; ++c) {
        *out++ = static_cast<std::uint8_t>(in[c] - left[c]);
        left[c] = in[c];
      }
  }
  return rows;
}

}  // namespace

ZlibPngWriter::ZlibPngWriter(int strategy) {
  ready_ = deflateInit2(&stream_, 1, Z_DEFLATED, 15, 8, strategy) == Z_OK;
}

ZlibPngWriter::~ZlibPngWriter() {
  if (ready_) deflateEnd(&stream_);
}

std::vector<std::uint8_t> ZlibPngWriter::write(std::span<const std::uint8_t> rgba, std::uint32_t side) {
  // The reset also zeroes total_out, which gives the size of this image's IDAT below.
  if (!ready_ || deflateReset(&stream_) != Z_OK) return {};
  std::vector<std::uint8_t> rows = subFilteredRGB(rgba, side);
  const auto bound = deflateBound(&stream_, static_cast<uLong>(rows.size()));
  // Room for the whole PNG at its largest, so the later resizes stay within this capacity.
  std::vector<std::uint8_t> out(sizeof kSignature + (12 + 13) + (12 + bound) + 12);
  std::memcpy(out.data(), kSignature, sizeof kSignature);
  std::size_t at = sizeof kSignature;
  put32(out.data() + at + 8, side);
  put32(out.data() + at + 12, side);
  const std::uint8_t rest[] = {8, 2, 0, 0, 0};  // depth, RGB, methods
  std::memcpy(out.data() + at + 16, rest, sizeof rest);
  frameChunk(out, at, "IHDR", 13);
  at = out.size();
  out.resize(at + 12 + bound);
  stream_.next_in = rows.data();
  stream_.avail_in = static_cast<uInt>(rows.size());
  stream_.next_out = out.data() + at + 8;
  stream_.avail_out = static_cast<uInt>(bound);
  // The output has deflateBound's room, so one call must finish the stream; any other result is a
  // failure.
  if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return {};
  frameChunk(out, at, "IDAT", stream_.total_out);
  at = out.size();
  out.resize(at + 12);
  frameChunk(out, at, "IEND", 0);
  return out;
}

}  // namespace bench
