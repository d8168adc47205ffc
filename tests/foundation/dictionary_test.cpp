// Dictionaries: keys are compared exactly; storing null raises, so callers must leave
// absent values out themselves.
#include <gtest/gtest.h>

#include "platform/foundation/dictionary.h"
#include "platform/foundation/number.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"
#include "tests/support/selector.h"

namespace {

using pelquin::test::sel;

// Passes only when the call raises objc::Exception with the invalid-argument name. A call that
// returns, or raises under another name, is a non-fatal failure labelled with `what`, so the
// caller's later checks still run.
void expectInvalidArgument(const char* what, const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << what << ": no exception";
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), objc::kInvalidArgumentException) << what;
  }
}

TEST(Dictionary, StoringNullRaises) {
  objc::Id dictionary = objc::sendId(objc_getClass("NSMutableDictionary"), sel("new"));
  ASSERT_TRUE(dictionary);
  objc::Ref<NSString> key = NSString::make("title");
  objc::Id value = NSString::make("Song");
  // A variable of type id, because a bare nullptr has type std::nullptr_t rather than an object
  // pointer's.
  id nil = nullptr;
  expectInvalidArgument("nil value",
                        [&] { objc::send(dictionary, sel("setObject:forKey:"), nil, key.get()); });
  expectInvalidArgument("nil key", [&] { objc::send(dictionary, sel("setObject:forKey:"), value, nil); });
  expectInvalidArgument("one-entry nil value", [&] { NSDictionary::withObject(nullptr, key); });
  // Both refused stores went to this one dictionary, so a count of 1 would mean a key or value was
  // kept before the check.
  EXPECT_EQ(objc::send<std::int64_t>(dictionary, sel("count")), 0);  // nothing half-stored
}

TEST(Dictionary, KeysMatchExactly) {
  auto dictionary = NSMutableDictionary::make();
  objc::Id value = NSNumber::make(true);
  dictionary->setObject(value, NSString::make("com.google.PlayMusic"));
  // The accented letter is one code point here, bytes c3 a9; the decomposed spelling below is a
  // plain e followed by cc 81.
  dictionary->setObject(NSString::make("precomposed"), NSString::make("caf\xc3\xa9"));
  struct Case {
    const char* key;
    bool found;
  } cases[] = {
      {"com.google.PlayMusic", true},
      {"com.google.playmusic", false},
      {"com.google.PlayMusic ", false},
      {"com.google.PlayMusi", false},
      {"", false},
      {"caf\xc3\xa9", true},
      {"cafe\xcc\x81", false},  // the same text decomposed: another key, as on the platform
  };
  // Each lookup makes a new string, so a hit depends on the key's contents and not on its address.
  for (const auto& c : cases) {
    objc::Id found = objc::sendId(dictionary, sel("objectForKey:"), NSString::make(c.key).get());
    EXPECT_EQ(found != nullptr, c.found) << '"' << c.key << '"';
  }
  // Looking up null answers null, whereas storing under it raises.
  EXPECT_EQ(objc::sendId(dictionary, sel("objectForKey:"), static_cast<id>(nullptr)), nullptr);
}

TEST(Dictionary, StoringUnderAnEqualKeyReplaces) {
  auto dictionary = NSMutableDictionary::make();
  dictionary->setObject(NSString::make("old"), NSString::make("title"));
  objc::Id replacement = NSString::make("new");
  // A second, separately made "title": the count must stay 1 and the lookup must give this very
  // object.
  dictionary->setObject(replacement, NSString::make("title"));
  EXPECT_EQ(dictionary->count(), 1);
  EXPECT_EQ(dictionary->objectForKey("title").get(), replacement.get());
}

}  // namespace
