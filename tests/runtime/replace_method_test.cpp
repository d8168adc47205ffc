// class_replaceMethod: swaps and returns the old implementation when the class has the
// method, otherwise adds it and returns null (never the superclass's). Racing
// replacements each install their implementation exactly once: one of them adds it, and
// every other one gets back what it replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/message.h"
#include "tests/runtime/answering.h"
#include "tests/support/selector.h"

namespace {

using pelquin::test::answering;
using pelquin::test::sel;

IMP imp(std::int64_t (*fn)(id, SEL)) { return reinterpret_cast<IMP>(fn); }

TEST(ReplaceMethod, SwapsOwnAddsOtherwiseNeverReturnsTheSuperclasses) {
  Class base = objc::defineClass("ReplaceMethodBase");
  Class leaf = objc::defineClass("ReplaceMethodLeaf", base);
  ASSERT_TRUE(base && leaf);
  objc::addMethod(base, sel("answer"), answering<1>);
  objc::Id object = class_createInstance(leaf);

  EXPECT_EQ(class_replaceMethod(leaf, sel("answer"), imp(answering<2>), "q@:"), nullptr)
      << "added as an override";
  EXPECT_EQ(objc::send<std::int64_t>(object, sel("answer")), 2);
  EXPECT_EQ(class_replaceMethod(leaf, sel("answer"), imp(answering<3>), "q@:"), imp(answering<2>))
      << "swapped";
  EXPECT_EQ(objc::send<std::int64_t>(object, sel("answer")), 3);
  EXPECT_EQ(objc::send<std::int64_t>(class_createInstance(base), sel("answer")), 1) << "superclass untouched";
}

TEST(ReplaceMethod, RacingReplacementsEachInstallExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kSelectors = 100;
  const IMP imps[kThreads] = {imp(answering<0>), imp(answering<1>), imp(answering<2>), imp(answering<3>),
                              imp(answering<4>), imp(answering<5>), imp(answering<6>), imp(answering<7>)};
  Class cls = objc::defineClass("ReplaceMethodRace");
  ASSERT_TRUE(cls);
  std::vector<SEL> selectors;
  for (int i = 0; i < kSelectors; ++i) selectors.push_back(sel(("race" + std::to_string(i)).c_str()));

  std::vector<std::vector<IMP>> returned(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (SEL s : selectors)
        returned[static_cast<std::size_t>(t)].push_back(class_replaceMethod(cls, s, imps[t], "q@:"));
    });
  for (auto& thread : threads) thread.join();

  for (int i = 0; i < kSelectors; ++i) {
    // Each implementation either is the one left installed or was handed back to exactly
    // one later replacement; exactly one replacement found no method and added it.
    std::multiset<IMP> accounted;
    for (int t = 0; t < kThreads; ++t)
      accounted.insert(returned[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)]);
    accounted.insert(
        method_getImplementation(class_getInstanceMethod(cls, selectors[static_cast<std::size_t>(i)])));
    std::multiset<IMP> expected(std::begin(imps), std::end(imps));
    expected.insert(nullptr);
    ASSERT_EQ(accounted, expected) << sel_getName(selectors[static_cast<std::size_t>(i)]);
  }
}

}  // namespace
