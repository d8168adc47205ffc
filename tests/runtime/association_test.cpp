// Associated objects: a stored value is retained, replacing it releases the old one,
// storing null removes it, and an object's associations are released after its own
// destruction. Observed through the deaths of objects whose C++ state counts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/runtime/association.h"
#include "platform/runtime/message.h"

namespace {

// The destructor appends the name to the test's list, which makes the order of deaths visible. The
// list must outlive the object, so each test declares it before its objects. Until make() fills in
// the state, deaths is null and nothing is logged.
struct Tracked {
  std::string name;
  std::vector<std::string>* deaths = nullptr;
  ~Tracked() {
    if (deaths) deaths->push_back(name);
  }
};

// Defined once and shared, because a class name can be taken only once.
Class trackedClass() {
  static Class cls = objc::defineClass<Tracked>("AssociationTracked");
  return cls;
}

// The caller gets the only reference. When the result is passed straight to
// objc_setAssociatedObject, the temporary goes at the end of that statement and the association
// alone keeps the object.
objc::Id make(const char* name, std::vector<std::string>& deaths) {
  objc::Id obj = class_createInstance(trackedClass());
  Tracked* state = objc::stateOf<Tracked>(obj);
  state->name = name;
  state->deaths = &deaths;
  return obj;
}

// Only the addresses serve as keys; two separate objects have different addresses and so name two
// separate slots.
const char kKey = 0;
const char kOtherKey = 0;

// The parameter is the retain policy, so each TEST_P below runs once for the nonatomic and once
// for the atomic one.
class Association : public testing::TestWithParam<objc_AssociationPolicy> {};

TEST_P(Association, RetainsReplacesAndRemoves) {
  const objc_AssociationPolicy policy = GetParam();
  std::vector<std::string> deaths;
  objc::Id owner = make("owner", deaths);

  objc_setAssociatedObject(owner, &kKey, make("first", deaths), policy);
  EXPECT_EQ(deaths, std::vector<std::string>{}) << "the association holds the only reference";
  objc::Id first = objc_getAssociatedObject(owner, &kKey);
  ASSERT_TRUE(first);
  EXPECT_EQ(objc::stateOf<Tracked>(first)->name, "first");
  // Gives up the test's own reference; with it, "first" would outlive the replacement below and
  // its death would not be logged.
  first = nullptr;

  // The reference from the inner read lasts to the end of the statement. After that the object
  // lives only if the association still holds a reference of its own.
  objc_setAssociatedObject(owner, &kKey, objc_getAssociatedObject(owner, &kKey), policy);
  EXPECT_EQ(deaths, std::vector<std::string>{}) << "storing the same value again keeps it";

  objc_setAssociatedObject(owner, &kKey, make("second", deaths), policy);
  EXPECT_EQ(deaths, std::vector<std::string>{"first"}) << "replacing releases the old value";
  EXPECT_EQ(objc::stateOf<Tracked>(objc_getAssociatedObject(owner, &kKey))->name, "second");

  objc_setAssociatedObject(owner, &kKey, nullptr, policy);
  EXPECT_EQ(deaths, (std::vector<std::string>{"first", "second"})) << "storing null releases and removes";
  EXPECT_EQ(objc_getAssociatedObject(owner, &kKey), nullptr);
}

TEST_P(Association, ValuesAreReleasedAfterTheirOwnersDestruction) {
  std::vector<std::string> deaths;
  objc::Id owner = make("owner", deaths);
  objc_setAssociatedObject(owner, &kKey, make("track", deaths), GetParam());
  objc_setAssociatedObject(owner, &kOtherKey, make("other", deaths), GetParam());
  // Drops the last reference to the owner, which destroys it and then releases both associated
  // values.
  owner = nullptr;
  // Asserted, because the code below indexes the first entry and sorts from the second.
  ASSERT_EQ(deaths.size(), 3u);
  EXPECT_EQ(deaths[0], "owner") << "the owner's own destruction comes first";
  // The order in which the two values die is left open, so only the part after the owner is sorted
  // before comparing.
  std::sort(deaths.begin() + 1, deaths.end());
  EXPECT_EQ(deaths, (std::vector<std::string>{"owner", "other", "track"}));
}

TEST_P(Association, AReadHoldsItsOwnReference) {
  std::vector<std::string> deaths;
  objc::Id owner = make("owner", deaths);
  objc_setAssociatedObject(owner, &kKey, make("track", deaths), GetParam());
  objc::Id read = objc_getAssociatedObject(owner, &kKey);
  // Removes the association's reference while read still holds one, so the death is logged only
  // when read is cleared.
  objc_setAssociatedObject(owner, &kKey, nullptr, GetParam());
  EXPECT_EQ(deaths, std::vector<std::string>{}) << "the reader's reference keeps it";
  read = nullptr;
  EXPECT_EQ(deaths, std::vector<std::string>{"track"});
}

INSTANTIATE_TEST_SUITE_P(Policies, Association,
                         testing::Values(OBJC_ASSOCIATION_RETAIN_NONATOMIC, OBJC_ASSOCIATION_RETAIN),
                         [](const testing::TestParamInfo<objc_AssociationPolicy>& param) {
                           // GoogleTest needs a distinct name for each parameter, made of letters,
                           // digits or underscores.
                           return std::string(param.param == OBJC_ASSOCIATION_RETAIN ? "Atomic"
                                                                                     : "Nonatomic");
                         });

TEST(AssociationKeys, AreComparedByAddressPerObject) {
  // Two named arrays have different addresses even with equal text, whereas two equal string
  // literals might share one.
  static const char kSameText1[] = "lastSentTrack";
  static const char kSameText2[] = "lastSentTrack";
  ASSERT_NE(static_cast<const void*>(kSameText1), static_cast<const void*>(kSameText2));
  std::vector<std::string> deaths;
  objc::Id a = make("a", deaths), b = make("b", deaths);
  objc::Id one = make("one", deaths), two = make("two", deaths);
  objc_setAssociatedObject(a, kSameText1, one, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
  EXPECT_EQ(objc_getAssociatedObject(a, kSameText2), nullptr) << "equal text, other address";
  EXPECT_EQ(objc_getAssociatedObject(b, kSameText1), nullptr) << "same key, other object";
  objc_setAssociatedObject(a, kSameText2, two, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
  // Read after the store under the second key, to show that it did not overwrite the first.
  EXPECT_EQ(objc_getAssociatedObject(a, kSameText1).get(), one.get());
  EXPECT_EQ(objc_getAssociatedObject(a, kSameText2).get(), two.get());
}

TEST(AssociationOnNil, ReadingOrClearingIsHarmlessStoringAValueIsFatal) {
  std::vector<std::string> deaths;
  objc::Id value = make("value", deaths);
  EXPECT_EQ(objc_getAssociatedObject(nullptr, &kKey), nullptr);
  objc_setAssociatedObject(nullptr, &kKey, nullptr, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
  // In this style the child process starts the test program afresh instead of carrying on from a
  // fork, which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The value must be non-null, since storing null on nil is accepted just above. The text is
  // matched against what the dying child writes to standard error.
  EXPECT_DEATH(objc_setAssociatedObject(nullptr, &kKey, value, OBJC_ASSOCIATION_RETAIN_NONATOMIC),
               "association set on nil");
}

}  // namespace
