// The listener's answer read back by status: every byte of an id or a title comes back
// as it was sent, whatever the JSON text spells it with; the book that writes the
// answer keeps its bounds.
#include <gtest/gtest.h>

#include <string>

#include "desktop/ctl/commands/status_answer.h"
#include "desktop/state/status_book.h"
#include "desktop/text/json_bytes.h"
#include "desktop/text/json_text.h"
#include "platform/foundation/foundation.h"

namespace {

using namespace std::string_literals;

std::string oneAppAnswer(const std::string& jsonName) {
  return "{\"apps\":{" + jsonName + ":{\"registered\":false,\"lastAt\":\"t\",\"secondsAgo\":0}}}";
}

std::string onlyApp(const std::string& answerText) {
  auto read = ctl::readStatusAnswer(answerText);
  if (auto* why = std::get_if<std::string>(&read)) return "refused: " + *why;
  const auto& apps = std::get<ctl::StatusAnswer>(read).apps;
  return apps.size() == 1 ? apps.begin().key() : "apps: " + std::to_string(apps.size());
}

TEST(StatusAnswer, EveryIdComesBackByteForByte) {
  const std::string ids[] = {
      "com.example.App",
      "a\xff"
      "b",
      "\xfe",
      "cut \xe2\x82",
      "nul\0inside"s,
      "noncharacter \xef\xb7\x90",  // U+FDD0, which the reading itself uses
      "\xef\xb7\x90\xc3\xbf",       // U+FDD0 then U+00FF: not a hidden byte
      "\xef\xb7\x90\xef\xb7\x90",   // two of them
      "plane 1 \xf0\x9f\xbf\xbe",   // U+1FFFE, a pair of escapes on the bus
      "\\udcff as text",
      "\xf0\x9f\x8e\xb8 \xed\xa0\x80",  // an emoji, then a surrogate's bytes
  };
  for (const auto& id : ids) {
    // As the listener writes it on the bus, and as a JSON writer that escapes it all would.
    EXPECT_EQ(onlyApp(oneAppAnswer(ctl::escapeNoncharacters(ctl::jsonString(id)))), id)
        << ctl::jsonString(id);
  }
  EXPECT_EQ(onlyApp(oneAppAnswer("\"\\ufdd0\\u00ff\"")), "\xef\xb7\x90\xc3\xbf");
  EXPECT_EQ(onlyApp(oneAppAnswer("\"\\ud83c\\udfb8\"")), "\xf0\x9f\x8e\xb8");
}

TEST(StatusAnswer, IdsThatDifferInBytesThatAreNotUtf8StayApart) {
  std::string text = "{\"apps\":{";
  for (const char* id : {"a\xff"
                         "b",
                         "a\xfe"
                         "b",
                         "a\xfd"
                         "b"}) {
    text += ctl::jsonString(id) + ":{\"registered\":false,\"lastAt\":\"t\",\"secondsAgo\":0},";
  }
  text.back() = '}';
  auto read = ctl::readStatusAnswer(text + "}");
  ASSERT_TRUE(std::holds_alternative<ctl::StatusAnswer>(read));
  const auto& apps = std::get<ctl::StatusAnswer>(read).apps;
  EXPECT_EQ(apps.size(), 3u);
  EXPECT_TRUE(
      apps.contains("a\xfe"
                    "b"));
}

ctl::Received registration(const std::string& app, std::chrono::system_clock::time_point at) {
  ctl::Received message;
  message.app = app;
  message.registration = true;
  message.at = at;
  return message;
}

ctl::StatusAnswer answerOf(const ctl::StatusBook& book, std::size_t limit = ctl::StatusBook::kAnswerLimit) {
  auto read = ctl::readStatusAnswer(book.json(std::chrono::system_clock::now(), limit));
  EXPECT_TRUE(std::holds_alternative<ctl::StatusAnswer>(read));
  return std::holds_alternative<ctl::StatusAnswer>(read) ? std::get<ctl::StatusAnswer>(read)
                                                         : ctl::StatusAnswer{};
}

TEST(StatusBook, ForgetsTheAppSilentLongestPastItsCapacity) {
  ctl::StatusBook book(ctl::StatusBook::Limits{.apps = 3});
  auto now = std::chrono::system_clock::now();
  for (const char* app : {"a", "b", "c", "a", "d"}) book.received(registration(app, now));
  auto answer = answerOf(book);
  EXPECT_EQ(answer.apps.size(), 3u);
  EXPECT_FALSE(answer.apps.contains("b"));
  for (const char* kept : {"a", "c", "d"}) EXPECT_TRUE(answer.apps.contains(kept)) << kept;
  EXPECT_EQ(answer.leftOut, 0u);
}

TEST(StatusBook, AnAnswerPastItsLimitKeepsTheAppsHeardFromLastAndCountsTheOthers) {
  auto now = std::chrono::system_clock::now();
  ctl::StatusBook whole;
  for (const char* app : {"a", "b", "c", "d"}) whole.received(registration(app, now));
  std::size_t oneApp = whole.json(now).size() / 4;
  ctl::StatusBook book;
  for (const char* app : {"d", "c", "b", "a"}) book.received(registration(app, now));
  std::string text = book.json(now, oneApp * 3);
  EXPECT_LE(text.size(), oneApp * 3);
  auto answer = answerOf(book, oneApp * 3);
  EXPECT_EQ(answer.apps.size() + answer.leftOut, 4u);
  EXPECT_GE(answer.leftOut, 1u);
  EXPECT_TRUE(answer.apps.contains("a"));
  EXPECT_FALSE(answer.apps.contains("d"));
}

}  // namespace
