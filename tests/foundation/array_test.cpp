// Arrays: objectAtIndex: outside [0, count) raises NSRangeException; null elements are
// refused when the array is made.
#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/array.h"
#include "platform/foundation/string.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace {

objc::Id element(const objc::Ref<NSArray>& array, std::int64_t index) {
  return objc::sendId(array, sel_registerName("objectAtIndex:"), index);
}

TEST(Array, ObjectAtIndexInsideTheBoundsAnswers) {
  objc::Ref<NSString> first = NSString::make("a"), second = NSString::make("b");
  auto array = NSArray::make({first, second});
  EXPECT_EQ(objc::send<std::int64_t>(array, sel_registerName("count")), 2);
  EXPECT_EQ(element(array, 0).get(), first.get());
  EXPECT_EQ(element(array, 1).get(), second.get());
}

TEST(Array, ObjectAtIndexOutsideTheBoundsRaisesRangeException) {
  auto two = NSArray::make({NSString::make("a"), NSString::make("b")});
  auto empty = NSArray::make({});
  struct Case {
    const char* what;
    const objc::Ref<NSArray>& array;
    std::int64_t index;
    const char* reported;  // as the platform prints an NSUInteger
  } cases[] = {
      {"one past the end", two, 2, "index 2 "},
      {"negative", two, -1, "index 18446744073709551615 "},
      {"huge", two, std::numeric_limits<std::int64_t>::max(), "index 9223372036854775807 "},
      {"empty array", empty, 0, "index 0 "},
  };
  for (const auto& c : cases) {
    try {
      element(c.array, c.index);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const objc::Exception& e) {
      EXPECT_EQ(e.name(), "NSRangeException") << c.what;
      EXPECT_NE(std::string(e.what()).find(c.reported), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(Array, RefusesNullElements) {
  try {
    NSArray::make({NSString::make("a"), nullptr});
    ADD_FAILURE() << "no exception";
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), objc::kInvalidArgumentException);
  }
}

}  // namespace
