// The README's status-bar modules, run as written there: its waybar and polybar
// commands, fed the announcements of a queue whose titles hold what markup, JSON and
// polybar's format tags take for their own, emoji and 300 characters. Each line is
// checked whole, and waybar's parsed as the JSON it must be.
#include "tests/e2e/readme_command.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

struct Entry {
  std::string title, albumArtist;
};

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kGuitar = "\xf0\x9f\x8e\xb8";                              // U+1F3B8
const std::string kSinger = "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x8e\xa4";  // woman, ZWJ, microphone
const std::string kLong = repeated("\u00c9b\u00e8ne ", 50);  // "Ébène " x 50: 300 characters, 400 bytes
const std::string kLongCut = repeated("\u00c9b\u00e8ne ", 6) + "\u00c9b\u00e8\u2026";
const std::string kZwsp = "\u200b";

// The queue: the first track plays, each of the others is announced in turn, then nothing.
const std::vector<Entry> kQueue = {
    {"Opening", "The Quiet Ones"},
    {"Tom & Jerry <Live> \"Encore\"", "Simon & Garfunkel"},
    {kGuitar + " Riff " + kSinger, "AC\\DC & Friends"},
    {kLong, "Long Players"},
    {"100% %{A1:touch pwned:}Click%{A}", "%{F#f00}Red"},
    {"Closing", "The Quiet Ones"},
};

class BarTemplates : public SystemTest {
protected:
  // `command` (pelquinctl's arguments) as the listener, the queue played to its end:
  // the line printed for each announcement.
  std::vector<std::string> linesOf(const std::vector<std::string>& command) {
    std::vector<std::string> argv{pelquinctl().string()};
    argv.insert(argv.end(), command.begin(), command.end());
    ChildProcess listener(argv, environment());
    EXPECT_EQ(listener.readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
              "listening on " PELQUIN_SERVICE_ID);
    std::vector<Json> tracks;
    for (std::size_t i = 0; i < kQueue.size(); ++i) {
      Json t = track(static_cast<int>(i));
      t["title"] = kQueue[i].title;
      t["albumArtist"] = kQueue[i].albumArtist;
      tracks.push_back(t);
    }
    Host host = startHost(writeQueue(tracks));
    std::vector<std::string> lines;
    for (std::size_t i = 1; i <= kQueue.size(); ++i) {
      if (i > 1) {
        EXPECT_EQ(host.command("next"), "ok");
      }
      lines.push_back(listener.readLine(ChildProcess::Stream::Out, kPatience).value_or("(no line)"));
    }
    EXPECT_EQ(host.quit(), 0);
    return lines;
  }
};

TEST_F(BarTemplates, WaybarGetsOneJsonObjectForEachNextTrack) {
  auto command = readmeCommand("exec pelquinctl listen --app com.google.PlayMusic ");
  ASSERT_FALSE(command.empty());
  struct Expected {
    std::string line, text, tooltip, cls;
  };
  const std::string tomAndJerry = "Tom &amp; Jerry &lt;Live&gt; &quot;Encore&quot;";
  const std::string riff = kGuitar + " Riff " + kSinger;
  const std::string injection = "100% %{A1:touch pwned:}Click%{A}";
  const Expected expected[] = {
      {"{\"text\": \"" + tomAndJerry + "\", \"tooltip\": \"Up next: <b>" + tomAndJerry +
           "</b> by Simon &amp; Garfunkel\", \"class\": \"next\"}",
       tomAndJerry, "Up next: <b>" + tomAndJerry + "</b> by Simon &amp; Garfunkel", "next"},
      {"{\"text\": \"" + riff + "\", \"tooltip\": \"Up next: <b>" + riff +
           "</b> by AC\\\\DC &amp; Friends\", \"class\": \"next\"}",
       riff, "Up next: <b>" + riff + "</b> by AC\\DC &amp; Friends", "next"},
      {"{\"text\": \"" + kLongCut + "\", \"tooltip\": \"Up next: <b>" + kLong +
           "</b> by Long Players\", \"class\": \"next\"}",
       kLongCut, "Up next: <b>" + kLong + "</b> by Long Players", "next"},
      {"{\"text\": \"" + injection + "\", \"tooltip\": \"Up next: <b>" + injection +
           "</b> by %{F#f00}Red\", \"class\": \"next\"}",
       injection, "Up next: <b>" + injection + "</b> by %{F#f00}Red", "next"},
      {"{\"text\": \"Closing\", \"tooltip\": \"Up next: <b>Closing</b> by The Quiet Ones\", \"class\": "
       "\"next\"}",
       "Closing", "Up next: <b>Closing</b> by The Quiet Ones", "next"},
      {"{\"text\": \"nothing next\", \"tooltip\": \"Nothing is queued after this track\", \"class\": "
       "\"none\"}",
       "nothing next", "Nothing is queued after this track", "none"},
  };
  auto lines = linesOf(command);
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], expected[i].line) << "announcement " << i + 1;
    Json object = Json::parse(lines[i], nullptr, false);
    ASSERT_TRUE(object.is_object()) << lines[i];
    EXPECT_EQ(
        object,
        (Json{{"text", expected[i].text}, {"tooltip", expected[i].tooltip}, {"class", expected[i].cls}}));
  }
}

TEST_F(BarTemplates, PolybarGetsALineForEachNextTrackThatNoTitleCanTagOrSplit) {
  auto command = readmeCommand("exec = pelquinctl ");
  ASSERT_FALSE(command.empty());
  const std::string expected[] = {
      "Tom & Jerry <Live> \"Encore\" - Simon & G\u2026",
      kGuitar + " Riff " + kSinger + " - AC\\DC & Friends",
      kLongCut,
      // Cut first (39 characters and the ellipsis), then every % defused.
      "100%" + kZwsp + " %" + kZwsp + "{A1:touch pwned:}Click%" + kZwsp + "{A} - %" + kZwsp + "{F#\u2026",
      "Closing - The Quiet Ones",
      "%{F#888}nothing next%{F-}",
  };
  auto lines = linesOf(command);
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "announcement " << i + 1;
}

}  // namespace
}  // namespace e2e
