// Whatever text a track holds reaches the service unchanged, and none of it harms the
// host: NUL, noncharacters, every plane, a megabyte of it; bytes that are not UTF-8
// reach `pelquinctl listen --json` as the escapes it documents.
#include "platform/appsupport/messaging_center.h"
#include "platform/runtime/message.h"
#include "tests/e2e/system.h"
#include "tests/support/dictionary_of.h"

namespace e2e {
namespace {

using pelquin::test::dictionaryOf;

class Titles : public SystemTest {};

struct Text {
  const char* what;
  std::string bytes;
};

// The texts with a NUL need the s suffix: built from a plain literal, "Paper\0Lanterns" would end
// at the NUL and hold only "Paper".
std::vector<Text> oddTexts() {
  using namespace std::string_literals;
  return {
      {"NUL inside", "Paper\0Lanterns"s},
      {"NUL first", "\0Lead"s},
      {"NUL last", "Trail\0"s},
      {"only NUL", "\0"s},
      {"U+FFFE", "a\xef\xbf\xbe"},
      {"U+FFFF",
       "\xef\xbf\xbf"
       "b"},
      {"U+FDD0", "\xef\xb7\x90"},
      {"U+FDEF", "\xef\xb7\xaf"},
      {"U+1FFFE", "\xf0\x9f\xbf\xbe"},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf"},
      {"emoji", "\xf0\x9f\x8e\xb8 Riff \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x8e\xa4"},
      {"a megabyte", std::string(1 << 20, 'm')},
  };
}

TEST_F(Titles, EveryTitleAndArtistArrivesIntactAndTheHostLives) {
  std::vector<Text> texts = oddTexts();
  std::vector<Json> tracks{track(0)};
  // Track 0 plays first, so text i sits at queue index i + 1 and is announced as the next track
  // after i "next" commands.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Json t = track(static_cast<int>(i + 1));
    t["title"] = texts[i].bytes;
    // The artist is the following text, wrapping at the end: the last of the 12 takes texts[0]. So
    // each text is tried in both fields, and a swap of the two would show.
    t["albumArtist"] = texts[(i + 1) % texts.size()].bytes;
    tracks.push_back(t);
  }
  Service service = startService();
  Host host = startHost(writeQueue(tracks));
  ASSERT_TRUE(service.next()->isRegistration());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].what);
    if (i > 0) {
      ASSERT_EQ(host.command("next"), "ok");
    }
    auto message = service.next();
    ASSERT_TRUE(message);
    // Compared inside EXPECT_TRUE, as a failed EXPECT_EQ would print both strings, a megabyte each
    // in the last case.
    EXPECT_TRUE(message->title() == texts[i].bytes) << "title of " << message->title().size() << " bytes";
    EXPECT_TRUE(message->subtitle() == texts[(i + 1) % texts.size()].bytes);
    EXPECT_EQ(message->artworkSize(), (Json{{"width", 60}, {"height", 60}}));
  }
  EXPECT_EQ(host.quit(), 0);
}

// The host's inputs are JSON, so bytes that are not UTF-8 are sent from here.
TEST_F(Titles, BytesThatAreNotUTF8AreEscapedOneByOne) {
  Service service = startService();
  objc::Ref<NSString> serviceName = NSString::make(PELQUIN_SERVICE_ID);
  objc::Id center = objc::sendId(objc_getClass(appsupport::kClassName), sel_registerName("centerNamed:"),
                                 static_cast<id>(serviceName.get()));
  // The title holds a stray 0xff and an encoded surrogate, the subtitle an overlong sequence and a
  // NUL, which is why its length of 6 is given. The literal is split before "b", a hex digit that
  // \xff would otherwise take in.
  objc::Ref<NSDictionary> payload = dictionaryOf({
      {"app", NSString::make("com.google.PlayMusic")},
      {"metadata", dictionaryOf({{"title", NSString::make("a\xff"
                                                          "b\xed\xa0\x80")},
                                 {"subtitle", NSString::make(std::string("\xc0\xaf\0\"\\\x7f", 6))},
                                 {"\xfe", NSString::make("\xe2\x82")}})},
  });
  objc::Ref<NSString> name = NSString::make(PELQUIN_SERVICE_ID "/nextTrack");
  ASSERT_TRUE(objc::send<bool>(center, sel_registerName("sendMessageName:userInfo:"),
                               static_cast<id>(name.get()), static_cast<id>(payload.get())));
  auto line = service.process().readLine(ChildProcess::Stream::Out, kPatience);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "{\"message\":\"" PELQUIN_SERVICE_ID
                   "/nextTrack\",\"userInfo\":{\"app\":\"com.google.PlayMusic\","
                   "\"metadata\":{\"subtitle\":\"\\udcc0\\udcaf\\u0000\\\"\\\\\x7f\","
                   "\"title\":\"a\\udcffb\\udced\\udca0\\udc80\",\"\\udcfe\":\"\\udce2\\udc82\"}}}");
}

}  // namespace
}  // namespace e2e
