// PNG sizes read from the header, and what must still not pass.
#include "platform/uikit/png_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/image.h"
#include "tests/uikit/encoded_png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using pelquin::test::encodedPng;

TEST(PngPixelSize, ReadsWidthAndHeight) {
  // The first element names the type so that the bare braces after it can convert. 300 needs two
  // bytes (1, 44), which shows up a wrong byte order, and 300 by 7 shows up swapped sides.
  for (auto [w, h] : {std::pair{60, 60}, {1, 1}, {300, 7}}) {
    auto size = uikit::pngPixelSize(encodedPng(w, h));
    ASSERT_TRUE(size) << w << "x" << h;
    EXPECT_EQ(*size, std::pair(w, h));
  }
}

TEST(PngPixelSize, RefusesWhatIsNoPng) {
  const Bytes png = encodedPng(60, 60);
  // The width follows the signature (8), chunk length (4) and type (4); 13 header bytes later
  // comes the checksum, and 4 more end the chunk at 33.
  constexpr std::size_t kHeaderWidth = 16, kHeaderCrc = 29, kFirstChunkAfterHeader = 33;
  // Edits a fresh copy, so each case carries only its own damage.
  auto with = [&](auto edit) {
    Bytes b = png;
    edit(b);
    return b;
  };
  const std::string text = "not a PNG at all, just text";
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"text", Bytes(text.begin(), text.end())},
      {"signature only", Bytes(png.begin(), png.begin() + 8)},
      {"cut inside the header", Bytes(png.begin(), png.begin() + 20)},
      {"cut before the image data", Bytes(png.begin(), png.begin() + kFirstChunkAfterHeader)},
      {"signature damaged", with([](Bytes& b) { b[1] = 'Q'; })},
      {"header checksum wrong", with([&](Bytes& b) { b[kHeaderCrc] ^= 0x01; })},
      {"width of zero (checksum wrong too)", with([&](Bytes& b) { b[kHeaderWidth + 3] = 0; })},
  };
  for (const auto& c : cases) EXPECT_FALSE(uikit::pngPixelSize(c.bytes)) << c.name;
}

}  // namespace
