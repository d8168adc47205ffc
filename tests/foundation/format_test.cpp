// Formatting: %@ prints an object's description, %s a C string, %% a percent sign;
// anything the formatter cannot honour raises instead of reading garbage.
#include <gtest/gtest.h>

#include "platform/foundation/constant_string.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/url.h"
#include "platform/runtime/exception.h"

namespace {

// Checks the formatter from three sides: the text it produces for supported conversions, the
// fallback description of an object without one of its own, and the exception for a format its
// arguments cannot satisfy. The first and last tests are tables, so a new case is one more row.
// This constant string is an argument in the first table, showing that %@ takes it like any other
// string.
constinit ConstantString kServiceStorage{"org.pelquin.service"};

TEST(Format, FillsEachConversionInOrder) {
  auto home = NSString::make("/var/mobile");
  // The %20 in the address must come through untouched: percent signs in an argument are not read
  // as conversions.
  auto url = NSURL::URLWithString(NSString::make("https://example.com/a%20b"));
  id nil = nullptr;
  // Rows are formatted while the table is built, so an unexpected exception ends the test before
  // any row is compared.
  struct Case {
    const char* what;
    objc::Ref<NSString> got;
    const char* expected;
  } cases[] = {
      {"settings path", NSStringWithFormat("%@/Library/Preferences/%@.plist", home, kServiceStorage.get()),
       "/var/mobile/Library/Preferences/org.pelquin.service.plist"},
      {"C string and percent", NSStringWithFormat("%s: 100%%", "done"), "done: 100%"},
      {"nil object", NSStringWithFormat("[%@]", nil), "[(null)]"},
      {"null C string", NSStringWithFormat("[%s]", static_cast<const char*>(nullptr)), "[(null)]"},
      {"numbers",
       NSStringWithFormat("%@ %@ %@ %@", NSNumber::make(std::int64_t{-42}), NSNumber::make(true),
                          NSNumber::make(0.1), NSNumber::make(2.0)),
       "-42 1 0.1 2"},
      {"URL", NSStringWithFormat("%@", url), "https://example.com/a%20b"},
      {"class object", NSStringWithFormat("%@", static_cast<id>(NSURL::classObject())), "NSURL"},
      {"no conversions, extra argument", NSStringWithFormat("plain", home), "plain"},
      {"empty", NSStringWithFormat(""), ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.got) << c.what;
    EXPECT_EQ(c.got->view(), c.expected) << c.what;
  }
}

TEST(Format, OtherObjectsPrintTheirClassAndAddress) {
  objc::Id object = class_createInstance(objc::rootClass());
  char address[32];
  // The expected address comes from the same pointer through the C library's %p, which avoids
  // assuming how addresses are spelled.
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(object.get()));
  EXPECT_EQ(NSStringWithFormat("%@", object)->str(), std::string("<NSObject: ") + address + ">");
}

TEST(Format, RaisesForWhatItCannotHonour) {
  auto home = NSString::make("/var/mobile");
  struct Case {
    const char* what;
    // Each call is wrapped in a function so that it raises inside the try block below and not
    // while the table is being built.
    std::function<void()> format;
  } cases[] = {
      {"too few arguments", [] { NSStringWithFormat("%@/%@", NSString::make("a")); }},
      {"%@ given a C string", [] { NSStringWithFormat("%@", "text"); }},
      {"%s given an object", [&] { NSStringWithFormat("%s", home); }},
      {"unsupported conversion", [] { NSStringWithFormat("%d", "1"); }},
      {"lone % at the end", [] { NSStringWithFormat("100%"); }},
  };
  for (const auto& c : cases) {
    try {
      c.format();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const objc::Exception& e) {
      // Too few arguments, a mismatched type, an unknown conversion and a dangling percent sign
      // all raise under the same exception name.
      EXPECT_EQ(e.name(), objc::kInvalidArgumentException) << c.what;
    }
  }
}

}  // namespace
