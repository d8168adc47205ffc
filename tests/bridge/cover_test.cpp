// The cover path: a player's picture to the 60x60 artwork, pixels checked where the
// picture lands and where the canvas stays transparent; pictures it must refuse, and why.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "desktop/shared/cover/cover.h"
#include "tests/bridge/pictures.h"

namespace bridge_test {
namespace {

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 200, 0, 255}, kBlue{0, 0, 255, 255}, kYellow{255, 255, 0, 255},
    kClear{0, 0, 0, 0};

struct Probe {
  int x, y;
  Rgba colour;
};

struct FitCase {
  const char* name;
  Bytes picture;
  std::vector<Probe> probes;
  int tolerance;  // JPEG is lossy
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class Fitting : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fitting, LandsInsideTheCanvasKeepingItsAspect) {
  const FitCase& c = GetParam();
  cover::Fitted fitted = cover::fitCover(c.picture);
  ASSERT_TRUE(fitted.ok()) << fitted.error;
  Pixels pixels = pixelsOf(asText(fitted.png));
  ASSERT_EQ(pixels.width, 60);
  ASSERT_EQ(pixels.height, 60);
  for (const Probe& p : c.probes) {
    Rgba seen = pixels.at(p.x, p.y);
    // Clear probes allow no deviation even for a JPEG: its loss may alter the picture's colours
    // but must not spill into the empty canvas.
    EXPECT_TRUE(near(seen, p.colour, p.colour[3] == 0 ? 0 : c.tolerance))
        << "at " << p.x << "," << p.y << ": " << int(seen[0]) << " " << int(seen[1]) << " " << int(seen[2])
        << " " << int(seen[3]);
  }
}

// The longer side is scaled to 60 and the rest is split evenly: 120x60 shrinks by half to 30 rows,
// leaving (60 - 30) / 2 = 15 clear rows above and below. Probes just outside the edges catch a
// shift of one pixel. The last argument names the cases, and GoogleTest requires those names to be
// unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Fitting,
    ::testing::Values(
        // 120x60 is 60x30, rows 15 to 44.
        FitCase{"widePng",
                solidPng(120, 60, kRed),
                {{30, 30, kRed}, {0, 15, kRed}, {30, 14, kClear}, {30, 45, kClear}},
                0},
        // 30x90 is 20x60, columns 20 to 39.
        FitCase{"tallJpeg",
                solidJpeg(30, 90, kGreen),
                {{30, 30, kGreen}, {20, 59, kGreen}, {19, 30, kClear}, {40, 30, kClear}},
                8},
        // Decoded at an eighth of its size in libjpeg, still 60x30 on the canvas.
        FitCase{
            "largeJpeg", solidJpeg(1600, 800, kRed), {{30, 30, kRed}, {30, 14, kClear}, {30, 45, kClear}}, 8},
        FitCase{"cmykJpeg", solidJpeg(64, 64, kBlue, true), {{0, 0, kBlue}, {59, 59, kBlue}}, 8},
        // One pixel, scaled up to the whole canvas.
        FitCase{"onePixel", solidPng(1, 1, kYellow), {{0, 0, kYellow}, {59, 59, kYellow}}, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// A PNG's chunk: length, type, data, CRC-32 of type and data.
void appendChunk(Bytes& png, const char* type, const Bytes& data) {
  // PNG stores integers with the most significant byte first: 300 is written as 0, 0, 1, 44.
  auto put32 = [&png](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  // The length counts the data alone, although the checksum below also covers the four type bytes.
  put32(static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  std::uint32_t crc = 0xffffffffU;
  for (std::uint8_t byte : typed) {
    crc ^= byte;
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
  }
  png.insert(png.end(), typed.begin(), typed.end());
  put32(~crc);
}

// The checksums match the false header, so a refusal comes from the claimed size and not from a
// damaged chunk. The picture stays tiny whatever it claims.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(v >> shift));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  appendChunk(png, "IEND", {});
  return png;
}

// A real JPEG whose frame header is rewritten to claim another size.
Bytes jpegClaiming(std::uint16_t width, std::uint16_t height) {
  Bytes jpeg = solidJpeg(16, 16, kRed);
  // Looks for the baseline frame marker, ff c0. After it come two bytes of length and one of
  // precision, then the height before the width, each with its high byte first: 60000 is written
  // as ea 60. Adding 9 to the index, instead of subtracting it from the unsigned size, avoids
  // wrapping on a short buffer.
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  return jpeg;
}

// The count should not exceed the size, as resize would then pad with zeros instead of cutting.
Bytes firstBytes(Bytes bytes, std::size_t count) {
  bytes.resize(count);
  return bytes;
}

struct RefusalCase {
  const char* name;
  Bytes picture;
  const char* reason;  // a part of the error
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SaysWhy) {
  cover::Fitted fitted = cover::fitCover(GetParam().picture);
  EXPECT_FALSE(fitted.ok());
  // Matches a part of the message, so its wording may change around the reason without breaking
  // the case.
  EXPECT_NE(fitted.error.find(GetParam().reason), std::string::npos) << fitted.error;
}

// The cut at 40 bytes falls after the 8-byte signature and the 25-byte header chunk, so the format
// is recognised and the failure comes later. The oversized case is one byte past the limit and
// filled with ff, which is no picture either; expecting the size as the reason pins that check
// ahead of the format check.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Refusal,
    ::testing::Values(RefusalCase{"pngOverTheLimits", pngClaiming(100000, 100000), "claims 100000x100000"},
                      RefusalCase{"jpegOverTheLimits", jpegClaiming(60000, 60000), "claims 60000x60000"},
                      RefusalCase{"jpegWithoutAFrame", Bytes{0xff, 0xd8, 0xff, 0xd9}, "cannot be decoded"},
                      RefusalCase{"cutPng", firstBytes(solidPng(8, 8, kRed), 40), "PNG"},
                      RefusalCase{"gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
                                  "neither a PNG nor a JPEG"},
                      RefusalCase{"empty", Bytes{}, "neither a PNG nor a JPEG"},
                      RefusalCase{"over16MiB", Bytes(cover::kMaxPictureBytes + 1, 0xff), "over 16 MiB"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace bridge_test
