// Each kind of cover MPD serves, as the 60x60 artwork the service receives: embedded
// PNG and JPEG (readpicture), the folder's cover.png (albumart), and none.
#include "tests/bridge/mpd_fixture.h"

namespace bridge_test {
namespace {

class MpdCovers : public MpdTest {};

struct Probe {
  int x, y;
  Rgba colour;
};

void expectArtwork(const std::optional<Message>& message, const std::string& title,
                   const std::vector<Probe>& probes, int tolerance) {
  expectNext(message, title);
  auto file = message->userInfo.value("/metadata/artwork/file"_json_pointer, std::string());
  ASSERT_FALSE(file.empty()) << message->userInfo.dump();
  Pixels pixels = pixelsOf(pelquin::test::readFile(file));
  ASSERT_EQ(pixels.width, 60);
  ASSERT_EQ(pixels.height, 60);
  for (const Probe& p : probes) {
    Rgba seen = pixels.at(p.x, p.y);
    EXPECT_TRUE(near(seen, p.colour, p.colour[3] == 0 ? 0 : tolerance))
        << title << " at " << p.x << "," << p.y << ": " << int(seen[0]) << " " << int(seen[1]) << " "
        << int(seen[2]) << " " << int(seen[3]);
  }
}

TEST_F(MpdCovers, EachKindGivesItsPixels) {
  auto art = work() / "art";
  mpd().command("repeat 1");
  mpd().command("play 4");  // Five: One is next
  Service service = startService({"--artwork-dir", art.string()});
  auto bridge = startMpdBridge();
  ASSERT_TRUE(isRegistration(service.next()));
  // 120x60 red: 60x30, rows 15 to 44.
  expectArtwork(service.next(), "One", {{30, 30, kRed}, {30, 14, kClear}, {30, 45, kClear}}, 0);
  mpd().command("play 0");
  // 30x90 green JPEG: 20x60, columns 20 to 39.
  expectArtwork(service.next(), "Two", {{30, 30, kGreen}, {19, 30, kClear}, {40, 30, kClear}}, 8);
  mpd().command("play 1");
  expectArtwork(service.next(), "Three", {{0, 0, kBlue}, {59, 59, kBlue}}, 0);
  mpd().command("play 2");
  auto four = service.next();
  expectNext(four, "Four");
  EXPECT_FALSE(four->userInfo.contains("/metadata/artwork"_json_pointer)) << four->userInfo.dump();
}

}  // namespace
}  // namespace bridge_test
