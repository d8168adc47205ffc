// A cover reaches the overlay's files and page only when its PNG header says 60x60, as
// the library sends it; any other is refused in one line and the text is still shown.
#include <array>

#include "tests/e2e/overlay_support.h"

namespace e2e {
namespace {

std::uint32_t crc32Of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// `png` with the width and height its header declares changed, the header's CRC made
// right: what a reader of the header alone takes for a picture of that size.
std::string declaredAs(std::string png, std::uint32_t width, std::uint32_t height) {
  putBigEndian(png, 16, width);
  putBigEndian(png, 20, height);
  putBigEndian(png, 29, crc32Of(png.substr(12, 17)));
  return png;
}

class OverlayCover : public OverlayTest {
protected:
  std::filesystem::path dir() const { return work() / "overlay"; }
};

TEST_F(OverlayCover, OnlyA60By60CoverIsPassedOn) {
  Service service = startOverlay({"--write-dir", (work() / "overlay").string()});
  Announcer announcer(bus().address());
  const std::string sample = coverAsSent(cover(2));
  announcer.registration(kStreamApp);
  ASSERT_TRUE(service.next());
  const std::string blank = readOnce(dir() / (std::string(kStreamApp) + ".png"), [](auto& png) {
                              return png.has_value();
                            }).value_or("");
  struct Case {
    const char* what;
    std::string png;
    bool passed;
  };
  const Case cases[] = {
      {"the library's 60x60", sample, true},
      {"a header of 12000x12000", declaredAs(sample, 12000, 12000), false},
      {"61x60", declaredAs(sample, 61, 60), false},
      {"60x59", declaredAs(sample, 60, 59), false},
      {"no PNG", "GIF89a not a png at all", false},
  };
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string title = std::string("Title with ") + c.what;
    for (int twice = 0; twice < 2; ++twice) {
      announcer.announce(kStreamApp, Announcer::Track{title, "Artist", c.png});
      ASSERT_TRUE(service.next());
    }
    // The cover is written before the title.
    EXPECT_EQ(readOnce(dir() / (std::string(kStreamApp) + ".title.txt"), [&](auto& t) { return t == title; }),
              title)
        << "the text is shown";
    EXPECT_TRUE(readWhole(dir() / (std::string(kStreamApp) + ".png")) == (c.passed ? c.png : blank));
    HttpReply art = httpGet(port(), "/artwork/" + std::string(kStreamApp) + ".png");
    EXPECT_EQ(art.status, c.passed ? 200 : 404);
    if (c.passed) {
      EXPECT_TRUE(art.body == c.png);
    }
    if (!c.passed) ++refused;
  }
  // One line for the refused covers of an app, however many came (a minute apart at most).
  std::string err = service.process().pending(ChildProcess::Stream::Err);
  std::size_t lines = 0;
  for (std::size_t at = err.find("cover"); at != std::string::npos; at = err.find("cover", at + 1)) ++lines;
  EXPECT_GE(refused, 1);
  EXPECT_EQ(lines, 1u) << err;
}

}  // namespace
}  // namespace e2e
