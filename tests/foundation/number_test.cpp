// Numbers: boolValue is false for zero of any kind and true for anything else.
#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/number.h"
#include "platform/runtime/message.h"

namespace {

// INT64_MIN has 32 zero low bits, so narrowing to a 32-bit int would turn it into zero; denorm_min
// would vanish in a cast to float or integer. -0.0 has its sign bit set yet compares equal to 0.0,
// so it reads false.
TEST(Number, BoolValueIsFalseOnlyForZero) {
  struct Case {
    const char* what;
    NSNumber::Value value;
    bool expected;
  } cases[] = {
      {"NO", false, false},
      {"YES", true, true},
      {"0", std::int64_t{0}, false},
      {"1", std::int64_t{1}, true},
      {"-1", std::int64_t{-1}, true},
      {"INT64_MIN", std::numeric_limits<std::int64_t>::min(), true},
      {"0.0", 0.0, false},
      {"-0.0", -0.0, false},
      {"0.5", 0.5, true},
      {"tiny", std::numeric_limits<double>::denorm_min(), true},
  };
  for (const auto& c : cases) {
    objc::Ref<NSNumber> number = NSNumber::make(c.value);
    EXPECT_EQ(objc::send<bool>(number, sel_registerName("boolValue")), c.expected) << c.what;
  }
}

}  // namespace
