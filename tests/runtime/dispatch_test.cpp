// Dispatch: nil sends, lookup through superclasses and later additions, loud failures.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/block.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"
#include "platform/uikit/geometry.h"
#include "tests/support/selector.h"

namespace {

using pelquin::test::sel;

int64_t answer(id, SEL) { return 42; }
// Differs from answer's 42, so the result tells which implementation ran.
int64_t overriddenAnswer(id, SEL) { return 7; }
double ratio(id, SEL) { return 0.5; }
bool yes(id, SEL) { return true; }
CGSize size(id, SEL) { return {60, 60}; }
// Wraps the receiver in an owning reference, so this covers methods that return objects.
objc::Id self(id self, SEL) { return objc::Id(self); }
void nothing(id, SEL) {}
int64_t twice(id, SEL, int64_t n) { return 2 * n; }

// Each test needs class names of its own, because defining a taken name gives null. The check is
// an EXPECT since ASSERT macros cannot be used in a function that returns a value.
Class makeClass(const char* name, Class super = objc::rootClass()) {
  Class cls = objc::defineClass(name, super);
  EXPECT_NE(cls, nullptr) << name;
  return cls;
}

TEST(Dispatch, SendToNilYieldsZeroOfEveryKind) {
  // A typed null receiver; each send below names the result type, which decides what kind of zero
  // comes back.
  id nil = nullptr;
  EXPECT_EQ(objc::send<objc::Id>(nil, sel("anything")), nullptr);
  EXPECT_FALSE(objc::send<bool>(nil, sel("anything")));
  EXPECT_EQ(objc::send<int64_t>(nil, sel("anything")), 0);
  EXPECT_EQ(objc::send<double>(nil, sel("anything")), 0.0);
  EXPECT_EQ(objc::send<CGSize>(nil, sel("anything")), (CGSize{0, 0}));
  objc::send(nil, sel("anything"), int64_t{1});  // void: does nothing
}

TEST(Dispatch, EveryReturnKindComesBackFromTheMethod) {
  Class cls = makeClass("DispatchKinds");
  // No type string is passed to addMethod: the encoding follows from the function's signature, and
  // the sends below must ask for matching types.
  objc::addMethod(cls, sel("answer"), answer);
  objc::addMethod(cls, sel("ratio"), ratio);
  objc::addMethod(cls, sel("yes"), yes);
  objc::addMethod(cls, sel("size"), size);
  objc::addMethod(cls, sel("me"), self);
  objc::addMethod(cls, sel("nothing"), nothing);
  objc::addMethod(cls, sel("twice:"), twice);
  objc::Id obj = class_createInstance(cls);
  EXPECT_EQ(objc::send<int64_t>(obj, sel("answer")), 42);
  EXPECT_EQ(objc::send<double>(obj, sel("ratio")), 0.5);
  EXPECT_TRUE(objc::send<bool>(obj, sel("yes")));
  EXPECT_EQ(objc::send<CGSize>(obj, sel("size")), (CGSize{60, 60}));
  EXPECT_EQ(objc::send<objc::Id>(obj, sel("me")).get(), obj.get());
  EXPECT_EQ(objc::send<int64_t>(obj, sel("twice:"), int64_t{21}), 42);
  objc::send(obj, sel("nothing"));
}

TEST(Dispatch, FindsMethodsThroughSuperclassesAndSeesLaterAdditions) {
  Class base = makeClass("DispatchBase");
  Class middle = makeClass("DispatchMiddle", base);
  Class leaf = makeClass("DispatchLeaf", middle);
  objc::addMethod(base, sel("answer"), answer);
  objc::Id obj = class_createInstance(leaf);
  // This send fills leaf's cache with the method found two classes up, so the steps below also
  // test that the cache is not used when stale.
  EXPECT_EQ(objc::send<int64_t>(obj, sel("answer")), 42);  // now cached in leaf

  // An override added to a class between: the very next send sees it.
  ASSERT_TRUE(objc::addMethod(middle, sel("answer"), overriddenAnswer));
  // A cached lookup would still answer 42; 7 shows that the override in middle is found before
  // base's method.
  EXPECT_EQ(objc::send<int64_t>(obj, sel("answer")), 7);
  // Replacing an implementation is seen at once, too.
  class_replaceMethod(middle, sel("answer"), reinterpret_cast<IMP>(answer), "q@:");
  // The implementation was passed as a bare IMP, so its encoding had to be given by hand; it must
  // agree with the int64_t result asked for here.
  EXPECT_EQ(objc::send<int64_t>(obj, sel("answer")), 42);
}

// Answers the number its selector's name ends with, so that a send shows which entry of
// the cache it found.
int64_t numberInName(id, SEL selector) {
  std::string_view name = sel_getName(selector);
  return std::stoll(std::string(name.substr(name.rfind('_') + 1)));
}

// Enough methods that the cache grows through every size, past the spread where entries
// share slots and past the largest cache, whose methods beyond it are looked up at every
// send: each send, the first (which fills the cache) and the second (which hits it, or
// looks up again), gets its own method's answer.
TEST(Dispatch, EachOfManyCachedMethodsAnswersForItself) {
  constexpr int kMethods = 1600;
  Class cls = makeClass("DispatchManyMethods");
  std::vector<SEL> selectors;
  for (int i = 0; i < kMethods; ++i) {
    selectors.push_back(sel_registerName("many_" + std::to_string(i)));
    ASSERT_TRUE(objc::addMethod(cls, selectors.back(), numberInName));
  }
  objc::Id obj = class_createInstance(cls);
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kMethods; ++i)
      ASSERT_EQ(objc::send<int64_t>(obj, selectors[static_cast<std::size_t>(i)]), i) << "round " << round;
}

TEST(Dispatch, ClassMethodsGoToTheClassObject) {
  Class cls = makeClass("DispatchClassMethods");
  objc::addClassMethod(cls, sel("answer"), answer);
  EXPECT_EQ(objc::send<int64_t>(cls, sel("answer")), 42);
  objc::Id made = objc::send<objc::Id>(cls, sel("new"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->isa, cls);
  // Lookup for an instance starts at its class's instance methods, while answer was added for the
  // class object only.
  EXPECT_THROW(objc::send<int64_t>(made, sel("answer")), objc::Exception);  // not an instance method
}

TEST(Dispatch, UnansweredSelectorAndDisagreeingSignatureRaise) {
  Class cls = makeClass("DispatchLoud");
  objc::addMethod(cls, sel("answer"), answer);
  objc::Id obj = class_createInstance(cls);
  struct Case {
    const char* what;
    // Wrapped in a function so that the exception is raised inside the try block, not while the
    // table is built.
    std::function<void()> send;
    // The fragment starts with a minus for an instance receiver and a plus for a class. The last
    // two cases name a method that exists but is sent with another result type or one argument too
    // many.
    const char* message;
  } cases[] = {
      {"unknown selector", [&] { objc::send(obj, sel("nope")); }, "-[DispatchLoud nope]"},
      {"unknown class method", [&] { objc::send(cls, sel("nope")); }, "+[DispatchLoud nope]"},
      {"wrong result type", [&] { objc::send<bool>(obj, sel("answer")); }, "-[DispatchLoud answer]"},
      {"extra argument", [&] { objc::send<int64_t>(obj, sel("answer"), int64_t{1}); },
       "-[DispatchLoud answer]"},
  };
  for (const auto& c : cases) {
    // Caught by hand rather than with EXPECT_THROW, because the exception's name and message are
    // checked too.
    try {
      c.send();
      // Records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const objc::Exception& e) {
      EXPECT_EQ(e.name(), objc::kInvalidArgumentException) << c.what;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(Dispatch, RegistryFindsClassesByNameOnly) {
  Class cls = makeClass("DispatchRegistered");
  EXPECT_EQ(objc_getClass("DispatchRegistered"), cls);
  EXPECT_EQ(objc_getClass("DispatchNeverDefined"), nullptr);
  EXPECT_EQ(objc_getClass(""), nullptr);
  // The second definition yields null instead of replacing or returning the registered class.
  EXPECT_EQ(objc::defineClass("DispatchRegistered"), nullptr);  // a name is taken once
  EXPECT_EQ(objc_getClass("NSObject"), objc::rootClass());
}

TEST(Dispatch, SelectorsAreInterned) {
  // The second name is built at run time and has its own storage, so the selectors are equal only
  // if they are looked up by text.
  EXPECT_EQ(sel("fetchPelquin"), sel((std::string("fetch") + "Pelquin").c_str()));
  EXPECT_NE(sel("fetchPelquin"), sel("skipNext"));
  EXPECT_STREQ(sel_getName(sel("skipNext")), "skipNext");
}

TEST(Blocks, CapturesLiveAsLongAsTheBlockAndTypesAreChecked) {
  auto captured = class_createInstance(objc::rootClass());
  int calls = 0;
  auto block = objc::makeBlock<id>([captured, &calls](id arg) {
    EXPECT_EQ(arg, nullptr);
    ++calls;
  });
  // One reference is the test's variable and the other is the copy captured in the block.
  EXPECT_EQ(captured->retainCount(), 2);
  // The cast makes the argument's type id, as the block declares; a bare nullptr would have a type
  // of its own.
  objc::invokeBlock(block.get(), static_cast<id>(nullptr));
  EXPECT_EQ(calls, 1);
  // The block was made for an id argument, so an integer is refused by an exception.
  EXPECT_THROW(objc::invokeBlock(block.get(), int64_t{1}), objc::Exception);
  // Releases the block and with it the captured copy, which brings the count back to 1.
  block = nullptr;
  EXPECT_EQ(captured->retainCount(), 1);
}

}  // namespace
