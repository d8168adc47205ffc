// The status book and its rule of the apps heard from last: which apps each sink keeps
// for a run of messages, what a reader of a limit sees, and an answer that is made once
// a change and only has its ages written per answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/ctl/commands/status_answer.h"
#include "desktop/state/recent_apps.h"
#include "desktop/state/status_book.h"

namespace {

using WallClock = std::chrono::system_clock;
using namespace std::chrono_literals;

struct HeardFrom {
  std::string app;
  bool registration;
};

// The names are joined with nothing between them, so "dac" reads as d heard last and c longest
// ago. That only stays clear while the tests use ids of one letter.
std::string keptLatestFirst(const ctl::RecentApps<int>& apps) {
  std::string order;
  apps.latestFirst([&](const std::string& app, const int&) { order += app; });
  return order;
}

TEST(RecentApps, EachRuleForRegistrationsKeepsItsOwnOrder) {
  struct Case {
    const char* what;
    ctl::Registrations rule;
    std::vector<HeardFrom> messages;
    std::string kept;  // latest first
    std::string forgotten;
  };
  // Five messages against room for three apps. Once a, b and c are in, a registers, and then d
  // does. Under kMove a goes to the front and d pushes out b, giving "dac". Under kAdmitOnly a
  // stays the oldest, so d pushes out a, giving "dcb". Under kIgnore neither registration does
  // anything, so "cba" stays and nothing is forgotten.
  const std::vector<HeardFrom> run = {{"a", false}, {"b", false}, {"c", false}, {"a", true}, {"d", true}};
  const Case cases[] = {
      {"a registration moves an app (the book)", ctl::Registrations::kMove, run, "dac", "b"},
      {"a known app's registration leaves it (the files)", ctl::Registrations::kAdmitOnly, run, "dcb", "a"},
      {"registrations never count (the page)", ctl::Registrations::kIgnore, run, "cba", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string forgotten;
    // The bounds are 3 apps and 1000 bytes. Nothing is weighed in this test, so only the count can
    // push an app out.
    ctl::RecentApps<int> apps({3, 1000, c.rule},
                              [&](const std::string& app, int&, const std::string&) { forgotten += app; });
    for (const HeardFrom& m : c.messages) apps.heard(m.app, m.registration);
    EXPECT_EQ(keptLatestFirst(apps), c.kept);
    EXPECT_EQ(forgotten, c.forgotten);
  }
}

TEST(RecentApps, TheByteBoundForgetsTheSilentLongestButNeverTheOneJustHeard) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::size_t>> weights;  // in the order heard
    std::string kept;
    std::size_t bytes;
  };
  // The bound is 10 bytes. With c at 5 the sum is 11, so a goes and 8 remain. With c at 10 the sum
  // is 16, then 13, then 10, so both others go. In the last case the second weight of a replaces
  // its first: 8 + 3 is 11, and b goes because a has just been heard again.
  const Case cases[] = {
      {"all fit", {{"a", 3}, {"b", 3}, {"c", 4}}, "cba", 10},
      {"one more byte forgets the oldest", {{"a", 3}, {"b", 3}, {"c", 5}}, "cb", 8},
      {"a heavy one forgets every other", {{"a", 3}, {"b", 3}, {"c", 10}}, "c", 10},
      {"one alone above the bound is kept", {{"a", 3}, {"b", 30}}, "b", 30},
      {"an app grown heavier makes room", {{"a", 3}, {"b", 3}, {"a", 8}}, "a", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Room for 100 apps is never used up here, so only the byte bound can make the book forget.
    ctl::RecentApps<int> apps({100, 10, ctl::Registrations::kMove});
    for (const auto& [app, bytes] : c.weights) {
      // Hearing comes before weighing: it puts the app at the front, and that place is what spares
      // it when its own weight breaks the bound.
      apps.heard(app, false);
      apps.weigh(app, bytes);
    }
    EXPECT_EQ(keptLatestFirst(apps), c.kept);
    EXPECT_EQ(apps.bytes(), c.bytes);
  }
}

// A message without a title becomes a registration and leaves `next` unset; one with a title is an
// announcement of a track that has nothing but that title.
ctl::Received bookMessage(const std::string& app, std::optional<std::string> title,
                          WallClock::time_point at) {
  ctl::Received m;
  m.app = app;
  m.registration = !title;
  if (title) m.next = ctl::Track{std::move(title), std::nullopt, std::nullopt};
  m.at = at;
  return m;
}

ctl::StatusAnswer readAnswer(const std::string& text) {
  auto answer = ctl::readStatusAnswer(text);
  EXPECT_TRUE(std::holds_alternative<ctl::StatusAnswer>(answer)) << text.substr(0, 200);
  // The expectation above does not stop the test, so a text that cannot be read yields an empty
  // answer here instead of an exception from std::get.
  return std::holds_alternative<ctl::StatusAnswer>(answer) ? std::get<ctl::StatusAnswer>(answer)
                                                           : ctl::StatusAnswer{};
}

TEST(StatusBook, WhatEachReaderSeesOfARunOfMessages) {
  const auto t = WallClock::now();
  // The title alone is one byte over the limit for an entry, whatever the JSON around it adds.
  const std::string huge(ctl::StatusBook::kEntryLimit + 1, 'x');
  struct Case {
    const char* what;
    std::vector<ctl::Received> messages;
    std::size_t limit;
    std::vector<std::string> shown;
    std::size_t leftOut;
  };
  // In the second case three titles of 500 bytes fill 1500 before any JSON is added, so one app
  // must go, and it is a. The registration case has a limit of 1 GiB, which shows that the entry
  // is missing because it was not kept and not because this reader had no room. It is still
  // counted once for its two messages.
  const Case cases[] = {
      {"every app, by id",
       {bookMessage("b", "B", t), bookMessage("a", "A", t)},
       ctl::StatusBook::kAnswerLimit,
       {"a", "b"},
       0},
      {"a small limit keeps the ones heard from last",
       {bookMessage("a", std::string(500, 'a'), t), bookMessage("b", std::string(500, 'b'), t),
        bookMessage("c", std::string(500, 'c'), t)},
       1500,
       {"b", "c"},
       1},
      {"an entry larger than any answer is counted, not kept",
       {bookMessage("a", "A", t), bookMessage("big", huge, t)},
       ctl::StatusBook::kAnswerLimit,
       {"a"},
       1},
      {"its registration keeps it out",
       {bookMessage("big", huge, t), bookMessage("big", std::nullopt, t)},
       1u << 30,
       {},
       1},
      {"a small announcement brings it back",
       {bookMessage("big", huge, t), bookMessage("big", "small", t)},
       ctl::StatusBook::kAnswerLimit,
       {"big"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctl::StatusBook book;
    // The messages of a case all carry the same time, so their times cannot tell which app was
    // heard from last.
    for (const auto& m : c.messages) book.received(m);
    std::string text = book.json(t, c.limit);
    // The limit holds for the whole text, the count of apps left out included.
    EXPECT_LE(text.size(), c.limit);
    ctl::StatusAnswer answer = readAnswer(text);
    std::vector<std::string> shown;
    for (const auto& [app, entry] : answer.apps.items()) shown.push_back(app);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(answer.leftOut, c.leftOut);
  }
}

TEST(StatusBook, ARegistrationKeepsTheTrackAlreadyKnown) {
  const auto t = WallClock::now();
  ctl::StatusBook book;
  book.received(bookMessage("a", "Title", t));
  // The second message has no title. It must set the registered flag without clearing the track
  // from the first.
  book.received(bookMessage("a", std::nullopt, t + std::chrono::seconds(1)));
  std::string text = book.json(t + std::chrono::seconds(1));
  EXPECT_NE(text.find("\"registered\":true"), std::string::npos) << text;
  EXPECT_NE(text.find("\"next\":{\"title\":\"Title\"}"), std::string::npos) << text;
}

TEST(StatusBook, AnAnswerIsMadeOnceAChangeAndHasOnlyItsAgesWrittenEachTime) {
  const auto t = WallClock::now();
  ctl::StatusBook book;
  book.received(bookMessage("a", "A", t));
  // The message of b is 120 seconds older, so its age differs from that of a at each moment tried
  // below, and a match can only be the age of a.
  book.received(bookMessage("b", "B", t - std::chrono::seconds(120)));
  auto first = book.rendering();
  // These compare the object handed out, not its text: a different limit gives another object.
  EXPECT_EQ(book.rendering(), first) << "asked again with no change";
  EXPECT_NE(book.rendering(1000), first) << "a reader of another limit";
  struct Case {
    std::chrono::seconds later;
    const char* ageOfA;
  };
  // Going from 9 to 10 seconds adds a digit, so size() has to follow the time it is given and
  // cannot be fixed when the answer is made.
  for (const Case& c : {Case{0s, "0"}, Case{9s, "9"}, Case{10s, "10"}, Case{100000s, "100000"}}) {
    std::string text = first->text(t + c.later);
    EXPECT_EQ(first->size(t + c.later), text.size()) << c.ageOfA;
    // The closing brace ends the number; without it, a search for 1 would also match 10.
    EXPECT_NE(text.find(std::string("\"secondsAgo\":") + c.ageOfA + "}"), std::string::npos) << text;
    // Reads this short end inside a number or a key, so the reader must carry on from the middle
    // of an age it is writing.
    for (std::size_t part : {1u, 3u, 7u, 64u}) {
      ctl::StatusRendering::Reader reader(first, t + c.later);
      std::string buffer(part, '\0'), whole;
      while (std::size_t n = reader.read(buffer.data(), part)) whole.append(buffer, 0, n);
      EXPECT_EQ(whole, text) << "read " << part << " bytes at a time";
    }
  }
  // Five seconds before the message of a was received, plain subtraction would give -5.
  EXPECT_EQ(first->text(t - std::chrono::seconds(5)).find("\"secondsAgo\":-"), std::string::npos)
      << "a clock set back gives no negative age";
  book.received(bookMessage("c", "C", t));
  EXPECT_NE(book.rendering(), first) << "a change makes it again";
  // The rendering taken before c arrived still has just a and b, so a change to the book must not
  // touch one already handed out.
  EXPECT_EQ(readAnswer(first->text(t)).apps.size(), 2u) << "an answer being sent keeps what it had";
}

}  // namespace
