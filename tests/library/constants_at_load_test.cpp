// The constants are complete in the library's data before any load-time code runs: a
// constructor that runs before every other one already reads their final values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/vocabulary.h"

namespace {

struct Seen {
  bool isString;
  std::string value;
};

std::vector<Seen>* seenAtLoad;

// The earliest priority a program may use; platform and library constructors run later.
__attribute__((constructor(101))) void readConstantsFirst() {
  seenAtLoad = new std::vector<Seen>;
// NOLINTBEGIN(bugprone-macro-parentheses): the table's names are identifiers
#define PELQUIN_READ(name, value) \
  seenAtLoad->push_back({name && name->isa == NSString::classObject(), name ? name->str() : ""});
  // NOLINTEND(bugprone-macro-parentheses)
  PELQUIN_VOCABULARY(PELQUIN_READ)
#undef PELQUIN_READ
}

TEST(ConstantsAtLoad, EveryConstantWasCompleteBeforeAnyConstructor) {
  ASSERT_NE(seenAtLoad, nullptr);
  std::vector<std::string> now;
#define PELQUIN_NOW(name, value) now.push_back(name->str());  // NOLINT(bugprone-macro-parentheses)
  PELQUIN_VOCABULARY(PELQUIN_NOW)
#undef PELQUIN_NOW
  ASSERT_EQ(seenAtLoad->size(), now.size());
  for (std::size_t i = 0; i < now.size(); ++i) {
    EXPECT_TRUE((*seenAtLoad)[i].isString) << now[i];
    EXPECT_EQ((*seenAtLoad)[i].value, now[i]);
    EXPECT_FALSE(now[i].empty());
  }
}

}  // namespace
