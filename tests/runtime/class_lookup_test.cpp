// Classes found by name while others are being defined: objc_getClass takes no lock, so
// a lookup racing a definition (and the growth of the name table that many definitions
// cause) must yield either nothing or the class, and the class once it is registered.
// Run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/class.h"

namespace {

constexpr int kClasses = 500;  // well past the name table's first size
constexpr int kReaders = 3;

std::string nameOf(int i) { return "ClassLookup" + std::to_string(i); }

TEST(ClassLookup, NamesFoundWhileClassesAreDefined) {
  std::vector<std::string> names;
  for (int i = 0; i < kClasses; ++i) names.push_back(nameOf(i));
  std::vector<std::atomic<Class>> defined(kClasses);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&] {
      while (!done.load(std::memory_order_acquire))
        for (int i = 0; i < kClasses; ++i) {
          Class known = defined[i].load(std::memory_order_acquire);
          Class found = objc_getClass(names[i]);
          if ((known && found != known) || (found && std::string_view(found->name) != names[i]))
            wrong.fetch_add(1, std::memory_order_relaxed);
        }
    });
  for (int i = 0; i < kClasses; ++i)
    defined[i].store(objc::defineClass(names[i].c_str()), std::memory_order_release);
  done.store(true, std::memory_order_release);
  for (auto& t : readers) t.join();

  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < kClasses; ++i) {
    ASSERT_NE(defined[i].load(), nullptr) << names[i];
    EXPECT_EQ(objc_getClass(names[i]), defined[i].load()) << names[i];
  }
  EXPECT_EQ(objc_getClass("NSObject"), objc::rootClass());
  EXPECT_EQ(objc_getClass("ClassLookupNeverDefined"), nullptr);
}

// Names the lookup cannot tell apart by their length and outer bytes (the same first
// and last eight, only the middle differs, down to one byte), names that are prefixes of
// one another, short ones and ones of 16 bytes, which the outer bytes hold whole: each
// finds its own class and no other.
TEST(ClassLookup, NamesAlikeAtTheirEndsEachFindTheirOwnClass) {
  const std::vector<std::string> names = {
      "AlikeAtEnds_0_AtEndsOk",
      "AlikeAtEnds_1_AtEndsOk",
      "AlikeAtEnds_2_AtEndsOk",
      "A",
      "Ab",
      "AbcdefgH",
      "AbcdefgHi",
      "AbcdefgHij",
      "Boundary0EndsHere",
      "Boundary1EndsHere",
      "BoundaryEndsHere",
      "BoundaryEndsHerf",
  };
  std::vector<Class> defined;
  for (const auto& name : names) defined.push_back(objc::defineClass(name.c_str()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_NE(defined[i], nullptr) << names[i];
    EXPECT_EQ(objc_getClass(names[i]), defined[i]) << names[i];
  }
  EXPECT_EQ(objc_getClass("AlikeAtEnds_3_AtEndsOk"), nullptr);
  EXPECT_EQ(objc_getClass("Abcdefg"), nullptr);
  EXPECT_EQ(objc_getClass("Boundary2EndsHere"), nullptr);
  EXPECT_EQ(objc_getClass("BoundaryEndsHerg"), nullptr);
  EXPECT_EQ(objc_getClass(""), nullptr);
}

}  // namespace
