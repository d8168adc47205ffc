// The README's status-bar command for MPD, run as written there, against a real MPD and
// the bridge: a line for each next song as MPD plays, its title escaped for waybar's
// markup and JSON, and "nothing next" at the last song.
#include "tests/bridge/mpd_fixture.h"
#include "tests/e2e/readme_command.h"

namespace bridge_test {
namespace {

class MpdBar : public MpdTest {};

TEST_F(MpdBar, TheReadmesWaybarCommandShowsUpNextAsMpdPlays) {
  auto command = e2e::readmeCommand("exec pelquinctl listen --app org.musicpd.mpd ");
  ASSERT_FALSE(command.empty());
  mpd().retag("b/3.flac", {{"TITLE", "Three & <Four> \"5\""}, {"ALBUMARTIST", "Album Artist 3"}});
  mpd().command("play 0");
  std::vector<std::string> argv{pelquinctl().string()};
  argv.insert(argv.end(), command.begin(), command.end());
  ChildProcess listener(argv, environment());
  ASSERT_EQ(listener.readLine(ChildProcess::Stream::Err, e2e::kPatience).value_or(""),
            "listening on " PELQUIN_SERVICE_ID);
  auto bridge = startMpdBridge();
  auto line = [&listener] {
    return listener.readLine(ChildProcess::Stream::Out, e2e::kPatience).value_or("(no line)");
  };
  EXPECT_EQ(line(), R"({"text": "up next: Two", "tooltip": "Two by Artist 2", "class": "next"})");
  mpd().mpc({"-q", "next"});
  const std::string three = R"(Three &amp; &lt;Four&gt; &quot;5&quot;)";
  EXPECT_EQ(line(), R"({"text": "up next: )" + three + R"(", "tooltip": ")" + three +
                        R"( by Album Artist 3", "class": "next"})");
  mpd().command("play 4");
  EXPECT_EQ(line(), R"({"text": "nothing next", "tooltip": "", "class": "none"})");
}

}  // namespace
}  // namespace bridge_test
