// A long run of the whole system: random queue changes (next, remove, append, jump) on
// the host's standard input, skip and refresh commands posted from this process, and
// artwork that takes its own time on four fetcher threads, so completions finish out of
// order. Checked against the host's own log of its changes:
//   - every fetch the library asked for was for the track then next in the queue;
//   - every announcement the service received names a track chosen that way;
//   - a final refresh makes the service's last message name the host's real next track;
//   - the host's resident memory grows by less than 1 MiB from the first to the last
//     tenth of the run (under ThreadSanitizer, whose own bookkeeping grows, the figure is
//     only reported; there the check is that it reports nothing: the host would exit
//     non-zero).
// 3,000 changes and 300 commands by default; PELQUIN_SOAK_FULL=1 (./dev soak) runs
// 100,000 and 10,000.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "platform/corefoundation/notification_center.h"
#include "platform/foundation/data.h"
#include "platform/uikit/image.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

struct Size {
  int changes, commands;
};

Size soakSize() {
  const char* full = std::getenv("PELQUIN_SOAK_FULL");
  return full && std::string(full) == "1" ? Size{100'000, 10'000} : Size{3'000, 300};
}

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr const char* kSkipNextName = PELQUIN_SERVICE_ID "/skipNext/com.google.PlayMusic";
constexpr const char* kManualUpdateName = PELQUIN_SERVICE_ID "/manualUpdate/com.google.PlayMusic";
constexpr int kMinQueue = 10, kMaxQueue = 60;

std::uint64_t residentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::uint64_t median(std::vector<std::uint64_t> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

void postCommand(const char* name) {
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                       NSString::make(name).get(), nullptr, nullptr, true);
}

class Soak : public SystemTest {
protected:
  // Covers of the size asked for, five colours: cheap to fetch, so that the fetcher keeps
  // up and completions race on their delays alone.
  void SetUp() override {
    SystemTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(work() / "covers");
    for (int n = 1; n <= 5; ++n) {
      std::vector<std::uint8_t> rgba;
      for (int i = 0; i < 60 * 60; ++i)
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(n * 40), 0x40, 0x80, 0xff});
      objc::Ref<NSData> png = UIImagePNGRepresentation(UIImage::make(60, 60, std::move(rgba)));
      ASSERT_TRUE(png);
      std::ofstream(coverPath(n), std::ios::binary)
          .write(reinterpret_cast<const char*>(png->bytes().data()),
                 static_cast<std::streamsize>(png->length()));
    }
  }

  std::filesystem::path coverPath(int n) const {
    return work() / "covers" / ("cover-" + std::to_string(n) + ".png");
  }

  std::mt19937 random{20240611};

  int pick(int below) { return std::uniform_int_distribution<int>(0, std::max(below, 1) - 1)(random); }

  // Track n, "Soak n", with a fetch delay of up to 7 ms.
  Json soakTrack(int n) {
    Json t = track(n, pick(8));
    t["title"] = "Soak " + std::to_string(n);
    t["artwork"] = coverPath(n % 5 + 1).string();
    return t;
  }

  // {current, count} from the host's own answer.
  std::pair<int, int> queueState(Host& host) {
    std::string answer = host.command("queue");
    if (answer.rfind("ok ", 0) != 0) return {0, 0};
    Json queue = Json::parse(answer.substr(3));
    return {queue.at("current").get<int>(), static_cast<int>(queue.at("tracks").size())};
  }

  // One random queue change as a command line; `current` and `count` are this side's
  // view of the queue, kept within bounds.
  std::string randomChange(int current, int count, int& appended) {
    int roll = pick(100);
    if (count < kMinQueue) roll = 60;
    if (count > kMaxQueue) roll = 90;
    if (roll < 35) return current + 1 < count ? "next" : "jump 0";
    if (roll < 55) return "jump " + std::to_string(pick(count));
    if (roll < 80) return "append " + soakTrack(appended++).dump();
    int index = pick(count);
    return "remove " + std::to_string(index == current ? (index + 1) % count : index);
  }
};

struct LogCheck {
  std::set<std::string> chosen;  // titles of the tracks the library asked artwork for
  int fetches = 0, wrongFetches = 0, states = 0, statesWithoutNext = 0;
  std::string firstWrong;
};

// The host's log, in its order: each state change names the track then next; each fetch
// the library asks for comes on the main thread right after the change that caused it.
LogCheck checkLog(const std::filesystem::path& events) {
  LogCheck check;
  std::ifstream in(events);
  Json next;
  for (std::string line; std::getline(in, line);) {
    Json event = Json::parse(line, nullptr, false);
    const std::string kind = event.is_object() ? event.value("event", "") : "";
    if (kind == "updateCurrentTrackAndIndex" || kind == "updatePlayState" || kind == "removeTrackAtIndex") {
      next = event.at("next");
      ++check.states;
      check.statesWithoutNext += next.is_null();
    } else if (kind == "fetch") {
      ++check.fetches;
      if (next.is_null() || next.at("url") != event.at("url")) {
        if (!check.wrongFetches++) check.firstWrong = line + " after next " + next.dump();
        continue;
      }
      check.chosen.insert(next.at("title").get<std::string>());
    }
  }
  return check;
}

// Fetches asked for and completions returned, from the log so far.
std::pair<int, int> fetchesAndCompletions(const std::filesystem::path& events) {
  std::ifstream in(events);
  int fetches = 0, completions = 0;
  for (std::string line; std::getline(in, line);) {
    fetches += line.find("\"event\":\"fetch\"") != std::string::npos;
    completions += line.find("\"event\":\"completionReturned\"") != std::string::npos;
  }
  return {fetches, completions};
}

TEST_F(Soak, RandomChangesCommandsAndLateArtworkAnnounceOnlyWhatWasNext) {
  const Size size = soakSize();
  Service service = startService();
  std::vector<Json> initial;
  for (int i = 0; i < 30; ++i) initial.push_back(soakTrack(i));
  const auto events = work() / "events.jsonl";
  // AddressSanitizer holds freed memory back (its quarantine) by design: that would read
  // as growth. Leak checking stays on. Set whether or not the run set ASAN_OPTIONS (ctest
  // run without its preset does not).
  std::vector<std::string> env = environment();
  const char* kNoQuarantine = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  auto asan = std::find_if(env.begin(), env.end(),
                           [](const std::string& e) { return e.rfind("ASAN_OPTIONS=", 0) == 0; });
  if (asan == env.end())
    env.push_back(std::string("ASAN_OPTIONS=") + kNoQuarantine);
  else
    *asan += std::string(":") + kNoQuarantine;
  Host host(std::make_unique<ChildProcess>(
      std::vector<std::string>{hostBinary().string(), "--queue", writeQueue(initial).string(), "--events",
                               events.string(), "--fetch-workers", "4", "--timing"},
      env));
  ASSERT_TRUE(service.next()->isRegistration());

  int appended = 30;
  auto [current, count] = queueState(host);
  std::vector<std::uint64_t> early, late;
  const int tenth = size.changes / 10, commandEvery = size.changes / size.commands;
  int errors = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < size.changes; ++i) {
    std::string change = randomChange(current, count, appended);
    std::string answer = host.command(change);
    ASSERT_FALSE(answer.empty()) << "the host stopped answering at change " << i;
    if (answer != "ok") ++errors;
    if (i % commandEvery == 0) postCommand(pick(2) ? kSkipNextName : kManualUpdateName);
    // Now and then a pause longer than any fetch, so that the next track's announcement
    // gets through.
    if (i % 25 == 24) std::this_thread::sleep_for(20ms);
    if (answer != "ok" || i % 50 == 0) {
      std::tie(current, count) = queueState(host);
    } else if (change == "next") {
      ++current;
    } else if (change.rfind("jump", 0) == 0) {
      current = std::stoi(change.substr(5));
    } else if (change.rfind("append", 0) == 0) {
      ++count;
    } else if (change.rfind("remove", 0) == 0) {
      current -= std::stoi(change.substr(7)) < current;
      --count;
    }
    if (i % std::max(tenth / 20, 1) == 0 && (i < tenth || i >= size.changes - tenth))
      (i < tenth ? early : late).push_back(residentBytes(host.process().pid()));
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Every fetch in flight has completed before the last refresh.
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (auto [asked, done] = fetchesAndCompletions(events); asked != done;
       std::tie(asked, done) = fetchesAndCompletions(events)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << asked << " fetches, " << done << " completed";
    std::this_thread::sleep_for(50ms);
  }
  postCommand(kManualUpdateName);
  std::vector<Message> received;
  while (auto line = service.process().readLine(ChildProcess::Stream::Out, 1500ms)) {
    Json parsed = Json::parse(*line);
    std::string name = parsed.at("message");
    received.push_back({name.substr(name.rfind('/') + 1), parsed.at("userInfo")});
  }
  std::string answer = host.command("queue");
  ASSERT_EQ(answer.rfind("ok ", 0), 0u);
  Json queue = Json::parse(answer.substr(3));
  const int now = queue.at("current");
  const bool hasNext = now + 1 < static_cast<int>(queue.at("tracks").size());
  ASSERT_TRUE(host.quit() == 0);
  EXPECT_EQ(host.process().pending(ChildProcess::Stream::Err).find("ThreadSanitizer"), std::string::npos);

  LogCheck log = checkLog(events);
  EXPECT_EQ(log.wrongFetches, 0) << "first: " << log.firstWrong;
  int announcements = 0, unchosen = 0, nothingNext = 0;
  for (const Message& m : received) {
    if (m.name != "nextTrack") continue;
    if (m.announcesNothing()) {
      ++nothingNext;
      continue;
    }
    ++announcements;
    if (!log.chosen.contains(m.title())) {
      ADD_FAILURE_AT(__FILE__, __LINE__) << "announced \"" << m.title() << "\", never chosen while next";
      if (++unchosen > 5) break;
    }
  }
  if (log.statesWithoutNext == 0) {
    EXPECT_EQ(nothingNext, 0);
  }
  ASSERT_FALSE(received.empty());
  const Message& last = received.back();
  if (hasNext) {
    EXPECT_EQ(last.title(), queue.at("tracks")[now + 1].at("title").get<std::string>())
        << last.userInfo.dump();
  } else {
    EXPECT_TRUE(last.announcesNothing()) << last.userInfo.dump();
  }

  const std::uint64_t before = median(early), after = median(late);
  const double growthMiB = (static_cast<double>(after) - static_cast<double>(before)) / kMiB;
  std::cout << "soak: " << size.changes << " changes in " << seconds << " s (" << errors << " refused), "
            << size.commands << " commands; " << log.fetches << " fetches, " << announcements
            << " announcements, " << nothingNext << " nothing-next; resident " << before / kMiB << " MiB -> "
            << after / kMiB << " MiB, growth " << growthMiB << " MiB\n";
  RecordProperty("residentGrowthMiB", std::to_string(growthMiB));
  EXPECT_GT(announcements, size.changes / 100);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's own shadow, clocks and histories grow with what the program touches:
  // the figure above is reported, not held to the host's bound.
#else
  EXPECT_LT(after, before + kMiB);
#endif
}

}  // namespace
}  // namespace e2e
