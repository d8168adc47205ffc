// listen --write-dir under a flood: the files are written apart from the bus, each app's
// latest state winning, so one sender's flood holds no other sender's message up, and a
// message's files hold it (or a newer one) soon after its line.
#include <thread>

#include "tests/e2e/overlay_support.h"

namespace e2e {
namespace {

constexpr int kFlood = 5000;
// What the bound is here: far above what a flood costs now, on two busy cores under a
// sanitizer, and far below what it cost when each message waited for its files (seconds).
constexpr auto kBound = std::chrono::milliseconds(2000);

class OverlayFlood : public SystemTest {
protected:
  std::filesystem::path dir() const { return work() / "overlay"; }
  // The sequence APP.json holds once it is at least `sequence`, and how long that took.
  std::pair<int, std::chrono::milliseconds> settle(const std::string& app, int sequence) const {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      Json held = Json::parse(readWhole(dir() / (app + ".json")).value_or(""), nullptr, false);
      int at = held.is_object() ? held.value("sequence", 0) : 0;
      auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (at >= sequence || took > kPatience) return {at, took};
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST_F(OverlayFlood, AFloodHoldsNoOtherSenderUpAndTheFilesFollowTheLine) {
  struct Case {
    const char* what;
    std::string floodApp;
  };
  const Case cases[] = {
      {"a flood for another app", "com.example.Flood"},
      {"a flood under the same app id", kStreamApp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir());
    Service service = startService({"--write-dir", dir().string()});
    Announcer flooder(bus().address());
    Announcer other(bus().address());
    for (int i = 0; i < kFlood; ++i)
      flooder.announce(c.floodApp, Announcer::Track{"Flood", "F", std::nullopt});
    flooder.routed();
    auto waited = other.announce(kStreamApp, Announcer::Track{"Real", "R", coverAsSent(cover(1))}, true);
    EXPECT_LT(waited, kBound) << "the other sender's message waited behind the flood";
    std::optional<Message> line;
    for (int i = 0; i <= kFlood && (!line || line->title() != "Real"); ++i) line = service.next();
    ASSERT_TRUE(line && line->title() == "Real");
    auto [sequence, took] = settle(kStreamApp, kFlood + 1);
    EXPECT_GE(sequence, kFlood + 1) << "the files never held the message or a newer one";
    EXPECT_LT(took, kBound) << "the files followed the line late";
  }
}

}  // namespace
}  // namespace e2e
