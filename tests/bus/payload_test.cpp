// Payload conversion to and from a{sv}: every kind kept, foreign input refused.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/appsupport/payload.h"
#include "platform/corefoundation/bus_handles.h"
#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "tests/support/dictionary_of.h"
#include "tests/support/payload_text.h"

namespace {

using corefoundation::bus::BusPtr;
using corefoundation::bus::MessagePtr;
using pelquin::test::describePayload;
using pelquin::test::dictionaryOf;
using pelquin::test::samePayload;

// A string_view carries its length, so a std::string with a NUL inside passes whole; a bare
// literal would end at its first NUL.
objc::Id str(std::string_view s) { return NSString::make(s); }
// Callers spell integers as std::int64_t{1}, beside true and 1.0, so that the C++ type of the
// argument says which kind of number is meant.
objc::Id num(NSNumber::Value v) { return NSNumber::make(v); }
objc::Id bytes(std::vector<std::uint8_t> b) { return NSData::make(std::move(b)); }
objc::Id array(std::vector<objc::Id> items) { return NSArray::make(std::move(items)); }

// Messages need a connection to be made on; one end of a socket pair serves, unstarted
// by any daemon, and nothing is ever sent.
class PayloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    fd_ = fds[1];
    sd_bus* raw = nullptr;
    ASSERT_GE(sd_bus_new(&raw), 0);
    // Handed over before the next assertions: a failing ASSERT returns from SetUp at once, and the
    // connection must still be released then.
    bus_.reset(raw);
    // One descriptor serves for both reading and writing. The bus takes possession of it and
    // closes it, which leaves only the other end, fd_, for the fixture to close.
    ASSERT_GE(sd_bus_set_fd(raw, fds[0], fds[0]), 0);
    // sd-bus refuses to create messages on a connection that was not started, so this must come
    // before newMessage().
    ASSERT_GE(sd_bus_start(raw), 0);
  }
  // Runs even when SetUp failed. If no socket pair was made, fd_ is still -1 and close() merely
  // returns an error.
  void TearDown() override { close(fd_); }

  MessagePtr newMessage() {
    sd_bus_message* raw = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to return. The names only have to be well formed, since nobody receives the call.
    EXPECT_GE(sd_bus_message_new_method_call(bus_.get(), &raw, "org.pelquin.Test", "/t", "org.pelquin.Test",
                                             "M"),
              0);
    return MessagePtr(raw);
  }
  // Seals the message as sending would and rewinds it for reading.
  static void seal(sd_bus_message* m) {
    // sd-bus reads only sealed messages, and a sealed one takes no more appends, so whatever a
    // test puts in must be there before this call. The 1 is the message's serial number; a timeout
    // of 0 asks for the default.
    ASSERT_GE(sd_bus_message_seal(m, 1, 0), 0);
    ASSERT_GE(sd_bus_message_rewind(m, true), 0);
  }
  // Writes and reads through one message, without any transport. The result is null when
  // readPayload refuses what appendPayload wrote, so callers check it before looking inside.
  objc::Ref<NSDictionary> roundTrip(const NSDictionary* payload) {
    MessagePtr m = newMessage();
    EXPECT_GE(appsupport::appendPayload(m.get(), payload), 0);
    seal(m.get());
    return appsupport::readPayload(m.get());
  }

  BusPtr bus_;
  int fd_ = -1;
};

TEST_F(PayloadTest, EveryKindOfValueComesBackUnchanged) {
  objc::Ref<NSDictionary> deep = dictionaryOf({{"leaf", str("bottom")}});
  // The leaf dictionary is already one level, so the loop adds one fewer than the limit. With a
  // limit of 3 it would wrap twice and give 3 dictionaries in all, the last depth accepted.
  for (int i = 0; i < appsupport::kMaxPayloadDepth - 1; ++i) deep = dictionaryOf({{"in", deep}});
  // The table holds true, the integer 1 and the double 1.0, which are equal as plain numbers but
  // differ in kind, and also empty strings, data, arrays and dictionaries, which must not come
  // back as missing.
  struct Case {
    const char* what;
    objc::Ref<NSDictionary> payload;
  } cases[] = {
      {"empty", dictionaryOf({})},
      {"strings",
       dictionaryOf(
           {{"ascii", str("Track")}, {"utf8", str("Sigur Rós – Hoppípolla ♪ 𝄞")}, {"empty", str("")}})},
      {"data", dictionaryOf({{"png", bytes({0x89, 'P', 'N', 'G', 0, 0xff})}, {"none", bytes({})}})},
      {"booleans", dictionaryOf({{"yes", num(true)}, {"no", num(false)}})},
      {"integers", dictionaryOf({{"zero", num(std::int64_t{0})},
                                 {"one", num(std::int64_t{1})},
                                 {"min", num(std::numeric_limits<std::int64_t>::min())},
                                 {"max", num(std::numeric_limits<std::int64_t>::max())}})},
      {"doubles", dictionaryOf({{"half", num(0.5)},
                                {"whole", num(1.0)},
                                {"tiny", num(5e-324)},
                                {"negative", num(-1e300)},
                                {"infinite", num(std::numeric_limits<double>::infinity())}})},
      {"nested",
       dictionaryOf({{"app", str("com.google.PlayMusic")},
                     {"metadata", dictionaryOf({{"title", str("T")},
                                                {"artwork", bytes(std::vector<std::uint8_t>(12000, 7))}})}})},
      {"arrays", dictionaryOf({{"mixed", array({str("a"), num(std::int64_t{2}), num(true),
                                                dictionaryOf({{"k", str("v")}}), array({})})}})},
      {"deepest allowed", deep},
  };
  for (const Case& c : cases) {
    objc::Ref<NSDictionary> back = roundTrip(c.payload.get());
    ASSERT_TRUE(back) << c.what;
    EXPECT_TRUE(samePayload(back.get(), c.payload.get()))
        << c.what << ": " << describePayload(back.get()) << " != " << describePayload(c.payload.get());
  }
}

TEST_F(PayloadTest, NullPayloadTravelsAsAnEmptyDictionary) {
  // A null result from readPayload means refusal, so a null payload has to come back as a real
  // dictionary with no entries.
  objc::Ref<NSDictionary> back = roundTrip(nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->count(), 0);
}

// A plain TEST without the fixture: the check looks at the objects alone and needs no message or
// connection.
TEST(PayloadConvertible, ValuesThatCannotTravelAreNamed) {
  objc::Ref<NSDictionary> tooDeep = dictionaryOf({{"leaf", str("x")}});
  // One turn more than in the round-trip test above: with a limit of 3, three wrappers around the
  // leaf give 4 dictionaries, one too many.
  for (int i = 0; i < appsupport::kMaxPayloadDepth; ++i) tooDeep = dictionaryOf({{"in", tooDeep}});
  // An instance of the bare root class is not a string, number, data, array or dictionary, so it
  // has no form on the bus.
  objc::Id plain = class_createInstance(objc::rootClass());
  struct Case {
    const char* what;
    objc::Ref<NSDictionary> payload;
  } cases[] = {
      {"an object of another class", dictionaryOf({{"x", plain}})},
      {"a nested one", dictionaryOf({{"metadata", dictionaryOf({{"x", plain}})}})},
      {"one inside an array", dictionaryOf({{"list", array({str("a"), plain})}})},
      {"nesting too deep", tooDeep},
  };
  for (const Case& c : cases) EXPECT_TRUE(appsupport::unconvertiblePayload(c.payload.get())) << c.what;
  // The result is true when something cannot travel. Null counts as convertible, in step with its
  // travelling as an empty dictionary.
  EXPECT_FALSE(appsupport::unconvertiblePayload(nullptr));
  EXPECT_FALSE(appsupport::unconvertiblePayload(dictionaryOf({{"ok", str("é")}}).get()));
}

// Strings D-Bus refuses as `s` travel as their bytes, in values, keys and message names;
// the others stay `s`, so that bus tools show them as text.
std::string bytesOf(std::string_view s) { return std::string(s); }

struct OddText {
  const char* what;
  // A std::string, not a const char*, so that bytes after a NUL still belong to the text.
  std::string text;
};

// The NUL cases pass an explicit length, because a bare "a\0b" would shrink to "a". The U+ entries
// up to U+10FFFF are well-formed UTF-8 for noncharacters; the rest are malformed. For instance, f4
// 90 80 80 would decode to U+110000, one past the last code point.
const OddText kOddTexts[] = {
    {"NUL inside", bytesOf(std::string_view("a\0b", 3))},
    {"NUL alone", bytesOf(std::string_view("\0", 1))},
    {"NUL at both ends", bytesOf(std::string_view("\0x\0", 3))},
    {"U+FFFE", "\xef\xbf\xbe"},
    {"U+FFFF", "a\xef\xbf\xbf"},
    {"U+FDD0", "\xef\xb7\x90"},
    {"U+FDEF", "\xef\xb7\xaf"},
    {"U+1FFFE", "\xf0\x9f\xbf\xbe"},
    {"U+10FFFF", "\xf4\x8f\xbf\xbf"},
    {"not UTF-8", "\xff\xfe"},
    {"an overlong encoding", "\xc0\xaf"},
    {"a surrogate", "\xed\xa0\x80"},
    {"a truncated sequence", "ab\xe2\x82"},
    {"past U+10FFFF", "\xf4\x90\x80\x80"},
};

// The signature of the variant holding entry `key` of the a{sv} at the read position.
std::string variantSignatureOf(sd_bus_message* m, const char* key) {
  std::string found;
  // The marker text keeps a wrong outer type apart from a missing key, which gives an empty
  // string. The call moves the read position, so the caller rewinds before asking again.
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return "not a{sv}";
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* k = nullptr;
    char type = 0;
    const char* contents = nullptr;
    // Once the key is read, the variant is next, and peeking gives its contents' signature without
    // entering it.
    if (sd_bus_message_read_basic(m, 's', &k) <= 0 || sd_bus_message_peek_type(m, &type, &contents) <= 0)
      break;
    if (std::string_view(k) == key) found = contents;
    // The value has to be passed over before leaving: sd-bus will not exit an entry that still has
    // unread contents.
    sd_bus_message_skip(m, "v");
    sd_bus_message_exit_container(m);
  }
  return found;
}

TEST_F(PayloadTest, EveryStringTravelsByteForByte) {
  for (const OddText& c : kOddTexts) {
    EXPECT_FALSE(appsupport::unconvertiblePayload(dictionaryOf({{"x", str(c.text)}}).get())) << c.what;
    NSDictionary::Entries keyed;
    // The odd text is both the map's key and the key object, so the two agree as they do in an
    // ordinary dictionary.
    keyed.emplace(c.text, NSDictionary::Entry{NSString::make(c.text), str("v")});
    // Braced initializers run in order: the nested case copies `keyed` before the last one moves
    // it away. Swapping those two would nest a moved-from map.
    objc::Ref<NSDictionary> cases[] = {
        dictionaryOf({{"x", str(c.text)}, {"plain", str("Track")}}),
        dictionaryOf({{"list", array({str(c.text), str("é")})}}),
        dictionaryOf({{"metadata", NSDictionary::make(NSDictionary::Entries(keyed))}}),
        NSDictionary::make(std::move(keyed)),
    };
    for (const auto& payload : cases) {
      objc::Ref<NSDictionary> back = roundTrip(payload.get());
      ASSERT_TRUE(back) << c.what;
      EXPECT_TRUE(samePayload(back.get(), payload.get()))
          << c.what << ": " << describePayload(back.get()) << " != " << describePayload(payload.get());
    }
  }
}

TEST_F(PayloadTest, OnlyTheStringsDBusRefusesChangeForm) {
  MessagePtr m = newMessage();
  ASSERT_GE(appsupport::appendPayload(m.get(), dictionaryOf({{"plain", str("Sigur Rós 𝄞")},
                                                             {"odd", str("\xef\xbf\xbf")},
                                                             {"nested", dictionaryOf({{"k", str("v")}})}})
                                                   .get()),
            0);
  seal(m.get());
  EXPECT_EQ(variantSignatureOf(m.get(), "plain"), "s");
  ASSERT_GE(sd_bus_message_rewind(m.get(), true), 0);
  // A struct around a byte array. Only this entry changes form, since each variant carries its own
  // signature.
  EXPECT_EQ(variantSignatureOf(m.get(), "odd"), "(ay)");
  ASSERT_GE(sd_bus_message_rewind(m.get(), true), 0);
  EXPECT_EQ(variantSignatureOf(m.get(), "nested"), "a{sv}");

  NSDictionary::Entries keyed;
  keyed.emplace(std::string("k\0", 2),
                NSDictionary::Entry{NSString::make(std::string_view("k\0", 2)), str("v")});
  MessagePtr k = newMessage();
  ASSERT_GE(appsupport::appendPayload(k.get(), NSDictionary::make(std::move(keyed)).get()), 0);
  seal(k.get());
  char type = 0;
  const char* contents = nullptr;
  ASSERT_GT(sd_bus_message_peek_type(k.get(), &type, &contents), 0);
  EXPECT_EQ(type, 'a');
  // A D-Bus array has a single element type, and a dict entry's key must be a basic type, which a
  // byte array is not. One odd key therefore turns the whole dictionary into an array of structs
  // of key bytes and variant.
  EXPECT_STREQ(contents, "(ayv)");
}

TEST_F(PayloadTest, MessageNamesTravelInEitherForm) {
  struct Case {
    std::string name;
    objc::Ref<NSDictionary> payload;
    // True when the name or a key of the payload is odd. An odd value alone, as in the first case,
    // leaves it false, because its variant can change form by itself.
    bool asBytes;
  } cases[] = {
      {"org.pelquin.service/nextTrack", dictionaryOf({{"app", str("x\xef\xbf\xbe")}}), false},
      {std::string("name\0with NUL", 13), dictionaryOf({{"app", str("x")}}), true},
      {"name", dictionaryOf({{"\xff", str("x")}}), true},
      {"name", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appsupport::travelsAsBytes(c.name, c.payload.get()), c.asBytes) << c.name;
    MessagePtr m = newMessage();
    ASSERT_GE(appsupport::appendMessage(m.get(), c.name, c.payload.get(), c.asBytes), 0) << c.name;
    seal(m.get());
    // readMessage is not told which form was used; it has to find that out from the message.
    auto read = appsupport::readMessage(m.get());
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->name, c.name);
    EXPECT_TRUE(samePayload(read->payload.get(), c.payload ? c.payload.get() : dictionaryOf({}).get()))
        << describePayload(read->payload.get());
  }
}

TEST_F(PayloadTest, ForeignIntegerTypesReadAsIntegers) {
  MessagePtr m = newMessage();
  // The 6 counts the entries, each given as key, variant signature and value. Several values would
  // change if read with the wrong sign or width: 200 as a signed byte is -56, 65535 as a signed
  // 16-bit number is -1, and 4000000000 as a signed 32-bit one is -294967296.
  ASSERT_GE(sd_bus_message_append(m.get(), "a{sv}", 6, "y", "y", 200, "n", "n", -3, "q", "q", 65535, "i", "i",
                                  -70000, "u", "u", 4000000000u, "t", "t", UINT64_C(9000000000)),
            0);
  seal(m.get());
  objc::Ref<NSDictionary> back = appsupport::readPayload(m.get());
  ASSERT_TRUE(back);
  objc::Ref<NSDictionary> expected = dictionaryOf({{"y", num(std::int64_t{200})},
                                                   {"n", num(std::int64_t{-3})},
                                                   {"q", num(std::int64_t{65535})},
                                                   {"i", num(std::int64_t{-70000})},
                                                   {"u", num(std::int64_t{4000000000})},
                                                   {"t", num(std::int64_t{9000000000})}});
  EXPECT_TRUE(samePayload(back.get(), expected.get())) << describePayload(back.get());
}

TEST_F(PayloadTest, ForeignShapesAreRefused) {
  struct Case {
    const char* what;
    // Returns sd-bus's own result, so the test can tell a message that could not be built from one
    // that was refused on reading.
    std::function<int(sd_bus_message*)> append;
  } cases[] = {
      {"not a dictionary", [](sd_bus_message* m) { return sd_bus_message_append(m, "as", 1, "x"); }},
      {"a value of an unknown type",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "k", "o", "/path"); }},
      {"a key given twice",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 2, "k", "s", "a", "k", "s", "b"); }},
      {"a uint64 past int64",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "k", "t", UINT64_MAX); }},
      {"dictionary keyed by integers",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "a{iv}", 1, 1, "s", "x"); }},
      {"nothing at all", [](sd_bus_message*) { return 0; }},
  };
  for (const Case& c : cases) {
    MessagePtr m = newMessage();
    // sd-bus itself accepts these bodies, the repeated key included, so the refusal below is
    // readPayload's own. The empty case appends nothing and returns 0, which passes here.
    ASSERT_GE(c.append(m.get()), 0) << c.what;
    seal(m.get());
    // UINT64_MAX must be refused rather than converted, since a cast to int64 would turn it into
    // -1.
    EXPECT_FALSE(appsupport::readPayload(m.get())) << c.what;
  }
}

TEST_F(PayloadTest, NestingPastTheLimitIsRefusedOnReading) {
  // Built by hand, as another tool might send it: one level deeper than allowed.
  MessagePtr m = newMessage();
  // Each turn opens an array, an entry and a variant, and leaves all three open, so that the next
  // turn's dictionary lands inside the variant.
  for (int i = 0; i < appsupport::kMaxPayloadDepth; ++i) {
    ASSERT_GE(sd_bus_message_open_container(m.get(), 'a', "{sv}"), 0);
    ASSERT_GE(sd_bus_message_open_container(m.get(), 'e', "sv"), 0);
    ASSERT_GE(sd_bus_message_append_basic(m.get(), 's', "in"), 0);
    ASSERT_GE(sd_bus_message_open_container(m.get(), 'v', "a{sv}"), 0);
  }
  // The innermost dictionary, with no entries, is the one over the limit: with a limit of 3, the
  // loop's 3 and this one make 4.
  ASSERT_GE(sd_bus_message_append(m.get(), "a{sv}", 0), 0);
  // Three closes for each level undo variant, entry and array, innermost first. Sealing fails
  // while any container is still open.
  for (int i = 0; i < appsupport::kMaxPayloadDepth; ++i)
    for (int k = 0; k < 3; ++k) ASSERT_GE(sd_bus_message_close_container(m.get()), 0);
  seal(m.get());
  EXPECT_FALSE(appsupport::readPayload(m.get()));
}

}  // namespace
