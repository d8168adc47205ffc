// class_addMethod looks only at the class's own methods: it refuses a selector the class
// already has, adds an override when only a superclass has it, and adds a new method
// otherwise. The type string is kept as given.
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/message.h"
#include "tests/runtime/answering.h"
#include "tests/support/selector.h"

namespace {

using pelquin::test::answering;
using pelquin::test::sel;

std::int64_t added(id, SEL) { return 3; }

TEST(AddMethod, RefusesOwnOverridesInheritedAddsNew) {
  struct Case {
    const char* what;
    bool classHasIt, superclassHasIt;
    bool expectAdded;
    std::int64_t leafAnswers;
    const char* leafEncoding;
  } cases[] = {
      {"nobody implements it", false, false, true, 3, "q@:"},
      {"only a superclass implements it", false, true, true, 3, "q@:"},
      {"the class itself implements it", true, false, false, 2, "q@:"},
      {"both implement it", true, true, false, 2, "q@:"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string suffix = std::to_string(n++);
    Class base = objc::defineClass(("AddMethodBase" + suffix).c_str());
    Class leaf = objc::defineClass(("AddMethodLeaf" + suffix).c_str(), base);
    ASSERT_TRUE(base && leaf);
    if (c.superclassHasIt) objc::addMethod(base, sel("answer"), answering<1>);
    if (c.classHasIt) objc::addMethod(leaf, sel("answer"), answering<2>);
    objc::Id leafObject = class_createInstance(leaf), baseObject = class_createInstance(base);
    if (c.classHasIt || c.superclassHasIt) objc::send<std::int64_t>(leafObject, sel("answer"));  // cached

    // A refused add must not change the encoding either: try it with another one.
    EXPECT_EQ(class_addMethod(leaf, sel("answer"), reinterpret_cast<IMP>(added),
                              c.expectAdded ? "q@:" : "@@:"),
              c.expectAdded)
        << c.what;
    EXPECT_EQ(objc::send<std::int64_t>(leafObject, sel("answer")), c.leafAnswers) << c.what;
    EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(leaf, sel("answer"))), c.leafEncoding)
        << c.what;
    if (c.superclassHasIt) {
      EXPECT_EQ(objc::send<std::int64_t>(baseObject, sel("answer")), 1) << c.what << ": superclass untouched";
    }
  }
}

TEST(AddMethod, RefusesMissingArguments) {
  Class cls = objc::defineClass("AddMethodArguments");
  ASSERT_TRUE(cls);
  auto imp = reinterpret_cast<IMP>(answering<1>);
  EXPECT_FALSE(class_addMethod(nullptr, sel("answer"), imp, "q@:"));
  EXPECT_FALSE(class_addMethod(cls, nullptr, imp, "q@:"));
  EXPECT_FALSE(class_addMethod(cls, sel("answer"), nullptr, "q@:"));
  EXPECT_FALSE(class_addMethod(cls, sel("answer"), imp, nullptr));
  EXPECT_FALSE(class_respondsToSelector(cls, sel("answer")));
}

TEST(AddMethod, KeepsTheTypeStringAsGiven) {
  Class cls = objc::defineClass("AddMethodEncoding");
  ASSERT_TRUE(cls);
  std::string encoding = std::string("v@:") + "@";  // not a literal: the runtime must keep its own copy
  ASSERT_TRUE(
      class_addMethod(cls, sel("setLastSentTrack:"), reinterpret_cast<IMP>(answering<1>), encoding.c_str()));
  encoding.assign("xxxx");
  EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(cls, sel("setLastSentTrack:"))), "v@:@");
}

}  // namespace
