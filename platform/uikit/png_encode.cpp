// UIImagePNGRepresentation: the PNG chunks written here around libdeflate's zlib stream
// and CRC-32, for artwork-sized images.
//
// Images here are small (the artwork is 60 by 60: 14 KB of pixels), and nearly all of an
// encode's time is the deflate, so what counts is how many bytes reach it and how fast
// it codes them:
//   - an image whose every pixel is opaque is written as RGB, without its alpha bytes, as
//     the platform writes an image without alpha (an image here carries no alpha flag, so
//     its pixels decide): a quarter fewer bytes to filter, deflate and later inflate, and
//     a reader that asks for RGBA gets the same pixels back, alpha 255. Artwork is nearly
//     always opaque; anything else keeps its alpha.
//   - one filter, Sub, for every row: trying all five per row costs more time than it
//     saves bytes at this size. Sub comes within 1.5% of Up and Average on photographs
//     and well ahead of both on flat artwork; Paeth packs best but takes a third longer.
//   - libdeflate at level 1, its fastest: on the artwork about a third of the time of
//     zlib's fastest setting kept before (Z_RLE, level 1, through libpng's writer), at
//     no worse size. libpng's writer adds nothing that an image here needs (one IHDR,
//     one IDAT, IEND), so the chunks are written here, in one pass into one vector sized
//     for the worst case.
//   - one compressor per thread, kept: making one allocates about half a megabyte.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/uikit/image.h"

namespace {

constexpr int kLevel = 1;
constexpr std::uint8_t kSubFilter = 1;
constexpr std::uint8_t kColourRGB = 2, kColourRGBA = 6;
constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

libdeflate_compressor* threadCompressor() {
  thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
      libdeflate_alloc_compressor(kLevel));
  return compressor.get();
}

// True when every pixel's alpha is 255. ANDs whole pixels, which the compiler vectorises,
// rather than testing every fourth byte.
bool isOpaque(std::span<const std::uint8_t> rgba) {
  std::uint32_t all = ~std::uint32_t{0};
  for (std::size_t at = 0; at + 4 <= rgba.size(); at += 4) {
    std::uint32_t pixel;
    std::memcpy(&pixel, rgba.data() + at, 4);
    all &= pixel;
  }
  std::uint8_t bytes[4];
  std::memcpy(bytes, &all, 4);
  return bytes[3] == 0xff;
}

// The scanlines as PNG filters them: each row its filter byte (Sub), then each byte less
// the same channel of the pixel to its left. `Channels` 3 drops the alpha; a constant, so
// that the compiler unrolls the loop over a pixel's bytes. Every byte is written here, so
// the buffer is not zeroed first; it has room for a store of four bytes at its end.
struct Scanlines {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size;
};

template <std::size_t Channels>
void subFilterPixel(const std::uint8_t* in, const std::uint8_t* left, std::uint8_t* out) {
  for (std::size_t c = 0; c < Channels; ++c) out[c] = static_cast<std::uint8_t>(in[c] - left[c]);
}

// Four pixels at a time, with byte-wise vector arithmetic (SSE2's or NEON's): each less
// the one to its left, then written by four overlapping four-byte stores, each store's
// fourth byte (the alpha's difference) overwritten by the next pixel. A pixel at a time
// through the row, the filter took a tenth of the encode.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

std::size_t subFilterRGBFours(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  std::size_t done = 0;
  for (; done + 4 <= pixels; done += 4, in += 16, out += 12) {
    Bytes16 current, left;
    std::memcpy(&current, in, sizeof current);
    std::memcpy(&left, in - 4, sizeof left);
    const Bytes16 difference = current - left;
    for (std::size_t p = 0; p < 4; ++p)
      std::memcpy(out + 3 * p, reinterpret_cast<const std::uint8_t*>(&difference) + 4 * p, 4);
  }
  return done;
}

template <std::size_t Channels>
Scanlines subFiltered(const UIImage& image) {
  const auto width = static_cast<std::size_t>(image.pixelWidth());
  const auto height = static_cast<std::size_t>(image.pixelHeight());
  Scanlines rows{nullptr, height * (1 + width * Channels)};
  rows.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(rows.size + 4);
  const std::uint8_t* in = image.rgba().data();
  std::uint8_t* out = rows.bytes.get();
  constexpr std::uint8_t kNothingLeft[4] = {};
  for (std::size_t y = 0; y < height; ++y) {
    *out++ = kSubFilter;
    subFilterPixel<Channels>(in, kNothingLeft, out);
    std::size_t x = 1;
    if constexpr (Channels == 3) x += subFilterRGBFours(in + 4, out + 3, width - 1);
    for (; x < width; ++x) subFilterPixel<Channels>(in + 4 * x, in + 4 * (x - 1), out + Channels * x);
    in += 4 * width;
    out += Channels * width;
  }
  return rows;
}

void put32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Frames the `size` bytes already written at `chunk` + 8 as a chunk of `type`: length
// before, CRC after (of the type and the data). Returns the chunk's whole size.
std::size_t frameChunk(std::uint8_t* chunk, const char* type, std::size_t size) {
  put32(chunk, static_cast<std::uint32_t>(size));
  std::memcpy(chunk + 4, type, 4);
  put32(chunk + 8 + size, libdeflate_crc32(0, chunk + 4, 4 + size));
  return 12 + size;
}

}  // namespace

// Written into a buffer that is not zeroed first, sized for the worst case, then copied
// into the data object at its exact size: zeroing the worst case cost more than the copy.
objc::Ref<NSData> UIImagePNGRepresentation(id object) {
  const UIImage* image = asImage(object);
  if (!image || image->rgba().empty()) return nullptr;
  libdeflate_compressor* compressor = threadCompressor();
  if (!compressor) return nullptr;
  const bool opaque = isOpaque(image->rgba());
  const Scanlines rows = opaque ? subFiltered<3>(*image) : subFiltered<4>(*image);
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor, rows.size);
  // Signature, IHDR (13 bytes of data), IDAT, IEND: 12 bytes of framing a chunk.
  auto png =
      std::make_unique_for_overwrite<std::uint8_t[]>(sizeof kSignature + (12 + 13) + (12 + bound) + 12);
  std::memcpy(png.get(), kSignature, sizeof kSignature);
  std::size_t at = sizeof kSignature;
  std::uint8_t* header = png.get() + at + 8;
  put32(header, static_cast<std::uint32_t>(image->pixelWidth()));
  put32(header + 4, static_cast<std::uint32_t>(image->pixelHeight()));
  const std::uint8_t rest[] = {8, opaque ? kColourRGB : kColourRGBA, 0, 0, 0};  // depth, colour, methods
  std::memcpy(header + 8, rest, sizeof rest);
  at += frameChunk(png.get() + at, "IHDR", 13);
  std::size_t packed =
      libdeflate_zlib_compress(compressor, rows.bytes.get(), rows.size, png.get() + at + 8, bound);
  if (packed == 0) return nullptr;
  at += frameChunk(png.get() + at, "IDAT", packed);
  at += frameChunk(png.get() + at, "IEND", 0);
  return NSData::make(std::vector<std::uint8_t>(png.get(), png.get() + at));
}
