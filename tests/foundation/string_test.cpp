// Strings: equal and hashed by content, whatever their storage; boolValue as the
// platform reads it.
#include <gtest/gtest.h>

#include "platform/foundation/constant_string.h"
#include "platform/foundation/number.h"
#include "platform/runtime/message.h"
#include "tests/support/selector.h"

namespace {

// Sends isEqual:, hash and boolValue through the runtime's message dispatch rather than calling
// C++ members. One test compares a heap string with another heap string and with this constant;
// the other runs a table of texts through boolValue.
constinit ConstantString kAppStorage{"com.google.PlayMusic"};

using pelquin::test::sel;

TEST(String, EqualityAndHashFollowContentNotIdentity) {
  objc::Ref<NSString> heap = NSString::make("com.google.PlayMusic");
  objc::Ref<NSString> other = NSString::make(std::string("com.google.") + "PlayMusic");
  NSString* constant = kAppStorage.get();
  // Without two distinct objects, a mere pointer comparison could pass the heap half of the loop
  // below.
  ASSERT_NE(heap.get(), other.get());

  for (id same : {static_cast<id>(other.get()), static_cast<id>(constant)}) {
    EXPECT_TRUE(objc::send<bool>(heap, sel("isEqual:"), same));
    EXPECT_EQ(objc::send<std::int64_t>(heap, sel("hash")), objc::send<std::int64_t>(same, sel("hash")));
  }
  // Near misses: one letter's case, one character fewer, another class, nil. Hashes are not
  // compared, since unequal objects may share one.
  struct Case {
    const char* what;
    objc::Id other;
  } unequal[] = {
      {"other text", NSString::make("com.google.PlayMusiC")},
      {"prefix", NSString::make("com.google.PlayMusi")},
      {"a number", NSNumber::make(std::int64_t{1})},
      {"nil", nullptr},
  };
  for (const auto& c : unequal) EXPECT_FALSE(objc::send<bool>(heap, sel("isEqual:"), c.other)) << c.what;
}

// White space, one sign and then zeros are passed over: "-0009" reaches 9 and is true, "0x1" stops
// at x and "+-1" at the second sign, both false.
TEST(String, BoolValueReadsTheFirstSignificantCharacter) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"YES", true},   {"yes", true},       {"true", true}, {"T", true},      {"1", true},
      {"9", true},     {"  \t\n y", true},  {"+1", true},   {"-1", true},     {"007", true},
      {"-0009", true}, {"0x1", false},      {"NO", false},  {"false", false}, {"0", false},
      {"000", false},  {"", false},         {"   ", false}, {"+", false},     {"nope", false},
      {"+-1", false},  {"\xc3\xbf", false},
  };
  for (const auto& c : cases) {
    objc::Ref<NSString> text = NSString::make(c.text);
    // The quotes keep empty and blank texts visible in a failure message.
    EXPECT_EQ(objc::send<bool>(text, sel("boolValue")), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
