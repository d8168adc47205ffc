// URLs: URLWithString: parses with uriparser and yields null for null, empty or
// malformed text; the path comes back decoded.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/number.h"
#include "platform/foundation/url.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"
#include "tests/support/selector.h"

namespace {

using pelquin::test::sel;

objc::Id urlWithString(id text) { return objc::sendId(objc_getClass("NSURL"), sel("URLWithString:"), text); }

TEST(URL, URLWithStringParsesOrYieldsNull) {
  struct Expected {
    const char* scheme;
    const char* path;
    bool isFile;
  };
  struct Case {
    const char* text;  // null: a nil argument
    std::optional<Expected> url;
  } cases[] = {
      {"https://lh3.googleusercontent.com/art=w60-h60?q=1#top", Expected{"https", "/art=w60-h60", false}},
      {"http://example.com/a/b%20c/", Expected{"http", "/a/b c", false}},
      {"http://example.com", Expected{"http", "", false}},
      {"HTTP://Example.com/", Expected{"http", "/", false}},
      {"file:///tmp/My%20Music/cover.png", Expected{"file", "/tmp/My Music/cover.png", true}},
      {"file:///", Expected{"file", "/", true}},
      {"covers/a%2Bb.png", Expected{"", "covers/a+b.png", false}},
      {"http://exa mple.com/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://example.com/%zz", std::nullopt},
      {"cover art.png", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    objc::Ref<NSString> text = c.text ? NSString::make(c.text) : nullptr;
    objc::Id url = urlWithString(text);
    const char* what = c.text ? c.text : "(nil)";
    if (!c.url) {
      EXPECT_EQ(url, nullptr) << what;
      continue;
    }
    const NSURL* parsed = asURL(url);
    ASSERT_NE(parsed, nullptr) << what;
    EXPECT_EQ(parsed->scheme(), c.url->scheme) << what;
    EXPECT_EQ(parsed->path(), c.url->path) << what;
    EXPECT_EQ(parsed->isFileURL(), c.url->isFile) << what;
    objc::Id absolute = objc::sendId(url, sel("absoluteString"));
    ASSERT_NE(asString(absolute), nullptr) << what;
    EXPECT_EQ(asString(absolute)->view(), c.text) << what;
  }
}

// The parse keeps its nodes in a fixed buffer sized for ordinary URLs; one with more
// path segments than fit there is parsed on the heap, with the same result.
TEST(URL, AURLWithManySegmentsParsesAsAShortOneDoes) {
  std::string path;
  for (int i = 0; i < 200; ++i) path += "/s%20" + std::to_string(i);
  std::string decoded;
  for (int i = 0; i < 200; ++i) decoded += "/s " + std::to_string(i);
  objc::Id url = urlWithString(NSString::make("file://" + path));
  const NSURL* parsed = asURL(url);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->path(), decoded);
  EXPECT_EQ(urlWithString(NSString::make("file://" + path + "/%zz")), nullptr);
}

TEST(URL, URLWithStringRaisesForAnArgumentThatIsNoString) {
  auto number = NSNumber::make(std::int64_t{1});
  EXPECT_THROW(urlWithString(number), objc::Exception);
}

// A URL's component texts are made by whichever thread asks first: threads asking at
// once must all read the same, whole text.
TEST(URL, ComponentsAskedFromSeveralThreadsAtOnceAgree) {
  constexpr int kThreads = 4;
  auto text = NSString::make("FILE:///tmp/Some%20Music/cover.png");
  objc::Ref<NSURL> url = NSURL::URLWithString(text);
  ASSERT_NE(url, nullptr);
  std::atomic<int> ready{0};
  std::vector<const std::string*> paths(kThreads), schemes(kThreads), absolutes(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      paths[i] = &url->path();
      schemes[i] = &url->scheme();
      absolutes[i] = &url->absoluteString();
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(paths[i], paths[0]);  // one text, kept: a reference stays good
    EXPECT_EQ(*paths[i], "/tmp/Some Music/cover.png");
    EXPECT_EQ(*schemes[i], "file");
    EXPECT_EQ(*absolutes[i], "FILE:///tmp/Some%20Music/cover.png");
  }
  EXPECT_TRUE(url->isFileURL());
  // absoluteString is the string the URL was made from.
  EXPECT_EQ(objc::sendId(url, sel("absoluteString")).get(), text.get());
}

}  // namespace
