// Constant strings are complete before any load-time code runs: a constructor of the
// earliest priority, ahead of every dynamic initialiser in this program, already reads
// them whole.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/constant_string.h"
#include "platform/runtime/message.h"

namespace {

constinit ConstantString kEarlyStorage{"org.pelquin.service/nextTrack"};

}  // namespace

// Exported under a plain C name, as the library exports its vocabulary.
extern "C" PLATFORM_EXPORT NSString* const pelquinTestEarlyString = kEarlyStorage.get();

namespace {

struct Seen {
  bool ran = false;
  std::size_t size = 0;
  char text[64] = {};
  Class isa = nullptr;
};
// Constant-initialised, so the constructor below can write it before anything else runs.
constinit Seen seen;

__attribute__((constructor(101))) void readBeforeAnyOtherLoadTimeCode() {
  std::string_view view = pelquinTestEarlyString->view();
  seen.ran = true;
  seen.size = view.size();
  view.copy(seen.text, sizeof seen.text - 1);
  seen.isa = pelquinTestEarlyString->isa;
}

TEST(ConstantString, IsCompleteBeforeLoadTimeCodeRuns) {
  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(std::string(seen.text, seen.size), "org.pelquin.service/nextTrack");
  EXPECT_EQ(seen.isa, NSString::classObject());
}

TEST(ConstantString, AnswersAsAnyStringDoes) {
  NSString* constant = pelquinTestEarlyString;
  EXPECT_TRUE(objc::send<bool>(NSString::make("org.pelquin.service/nextTrack"), sel_registerName("isEqual:"),
                               constant));
  EXPECT_EQ(objc::send<std::int64_t>(constant, sel_registerName("length")), 29);
}

}  // namespace
