// The messaging center's loud failures, as on a device: bad arguments raise, applying
// RocketBootstrap to nil is fatal. None of this reaches a bus.
#include <gtest/gtest.h>

#include "platform/foundation/number.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/exception.h"
#include "tests/bus/messaging_support.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace pelquin::test;

// Checks how the messaging center refuses bad input, calling it by selector through the runtime as
// a client would. The fixture points the session bus address at a path in a temporary directory,
// so that serving has nothing to connect to. The tables spoil one argument per row and keep the
// others acceptable, so a failure names the one check that no longer works.
class MessagingArguments : public ::testing::Test {
protected:
  TempDir dir_;
  // Must stay below dir_: members are built in declaration order, and this initializer already
  // calls dir_.file().
  ScopedEnv noBus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_.file("none")};
};

TEST_F(MessagingArguments, TheClassAnswersItsSelectorsWithTheirEncodings) {
  Class cls = objc_getClass(appsupport::kClassName);
  ASSERT_NE(cls, nullptr);
  EXPECT_STREQ(method_getTypeEncoding(class_getClassMethod(cls, sel("centerNamed:"))), "@@:@");
  // An encoding lists the return type, then the receiver (@) and the selector (:), then the
  // arguments. "B@:@@" is thus a bool method taking two objects, and "v@:@@:" a void one taking
  // two objects and a selector.
  struct Case {
    const char* selector;
    const char* types;
  } cases[] = {{"sendMessageName:userInfo:", "B@:@@"},
               {"runServerOnCurrentThread", "v@:"},
               {"registerForMessageName:target:selector:", "v@:@@:"},
               {"stopServer", "v@:"}};
  for (const Case& c : cases)
    EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(cls, sel(c.selector))), c.types)
        << c.selector;
}

TEST_F(MessagingArguments, CenterNamedNilOrNotAStringIsNil) {
  Class cls = objc_getClass(appsupport::kClassName);
  EXPECT_EQ(objc::sendId(cls, sel("centerNamed:"), static_cast<id>(nullptr)), nullptr);
  // A real object of the wrong class gets past a nil check, so this case needs a check of the
  // class itself.
  objc::Ref<NSNumber> number = NSNumber::make(std::int64_t{1});
  EXPECT_EQ(objc::sendId(cls, sel("centerNamed:"), static_cast<id>(number.get())), nullptr);
}

TEST_F(MessagingArguments, SendingWithoutANameOrWithAPayloadThatCannotTravelRaises) {
  objc::Id center = centerNamed("org.pelquin.test.Service");
  objc::Ref<NSString> name = NSString::make("m");
  // A bare root-class object is neither a string nor a value a payload can carry, so it serves
  // below both as a bad name and as a bad dictionary value.
  objc::Id plain = class_createInstance(objc::rootClass());
  NSDictionary::Entries bad;
  bad.emplace("x", NSDictionary::Entry{NSString::make("x"), plain});
  objc::Ref<NSDictionary> unconvertible = NSDictionary::make(std::move(bad));
  struct Case {
    const char* what;
    id name;
    id payload;
  } cases[] = {
      {"nil name", nullptr, nullptr},
      {"a name that is not a string", plain.get(), nullptr},
      {"a payload that is not a dictionary", name.get(), name.get()},
      {"a value that cannot travel", name.get(), unconvertible.get()},
  };
  for (const Case& c : cases) {
    try {
      objc::send<bool>(center, sel("sendMessageName:userInfo:"), c.name, c.payload);
      ADD_FAILURE() << c.what << ": did not raise";
    } catch (const objc::Exception& e) {
      // The exception's name is compared too, which EXPECT_THROW could not do; raising for some
      // other reason does not pass.
      EXPECT_EQ(e.name(), objc::kInvalidArgumentException) << c.what;
    }
  }
}

TEST_F(MessagingArguments, RegisteringWithoutNameTargetOrSelectorRaises) {
  objc::Id center = centerNamed("org.pelquin.test.Service");
  objc::Ref<NSString> name = NSString::make("m");
  objc::Id target = newCatcher();
  SEL selector = sel("caught:userInfo:");
  struct Case {
    const char* what;
    id name;
    id target;
    SEL selector;
  } cases[] = {{"nil name", nullptr, target.get(), selector},
               {"nil target", name.get(), nullptr, selector},
               {"nil selector", name.get(), target.get(), nullptr}};
  for (const Case& c : cases)
    EXPECT_THROW(objc::send(center, sel("registerForMessageName:target:selector:"), c.name, c.target,
                            c.selector),
                 objc::Exception)
        << c.what;
}

TEST_F(MessagingArguments, ServingWithNoBusRaises) {
  // The tests above call centerNamed: without a bus and get no exception, so the one expected here
  // comes from serving.
  EXPECT_THROW(serve(centerNamed("org.pelquin.test.Service")), objc::Exception);
}

TEST(RocketBootstrapDeathTest, ApplyingToNilIsFatal) {
  // The threadsafe style runs the test binary anew for the dying child instead of going on from a
  // bare fork, which matters once the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(rocketbootstrap_distributedmessagingcenter_apply(nullptr), "center is nil");
}

}  // namespace
