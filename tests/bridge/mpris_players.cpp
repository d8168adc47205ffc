/*
 * Drives a PlayerSet on an event loop of its own and records what it reports. In this fixture the
 * loop turns only inside until(), so quietFor(), next() and said() are waits built on it. The
 * callbacks watch() hands to the set fill appIds, announced and lines, while players follows the
 * lifetime of the sessions.
 */
#include "tests/bridge/mpris_players.h"

#include <algorithm>

#include "common/session_bus.h"

namespace bridge::mpris::test {

void MprisPlayers::SetUp() {
  BusTest::SetUp();
  // A skip raised in the base's SetUp leaves that function alone, so it has to be asked for here.
  if (IsSkipped()) return;
  sd_event* e = nullptr;
  ASSERT_GE(sd_event_new(&e), 0);
  loop_.reset(e);
  bus_ = sim::openSessionBus().bus;
  ASSERT_TRUE(bus_);
  ASSERT_GE(sd_bus_attach_event(bus_.get(), loop_.get(), 0), 0);
  watch("");
}

namespace {

// A session that records what its player announces.
class RecordingSession : public PlayerSession {
public:
  RecordingSession(std::string appId, Player& player, std::function<void(const Announcement&)> record,
                   std::map<std::string, Player*>& players)
      : appId_(std::move(appId)), record_(std::move(record)), players_(players) {
    players_[appId_] = &player;
  }
  ~RecordingSession() override { players_.erase(appId_); }
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;
  void announce(const Announcement& a) override { record_(a); }

private:
  std::string appId_;
  std::function<void(const Announcement&)> record_;
  std::map<std::string, Player*>& players_;
};

}  // namespace

void MprisPlayers::watch(const std::string& name) {
  // The old set goes first, so that whatever it still records is cleared below.
  set_.reset();
  announced.clear();
  appIds.clear();
  lines.clear();
  taken_ = 0;
  auto open = [this](const std::string& appId, Player& player) -> std::unique_ptr<PlayerSession> {
    appIds.push_back(appId);
    return std::make_unique<RecordingSession>(
        appId, player, [this](const Announcement& a) { announced.push_back(a); }, players);
  };
  set_ = std::make_unique<PlayerSet>(bus_.get(), name, open,
                                     [this](const std::string& line) { lines.push_back(line); });
}

void MprisPlayers::TearDown() {
  setCallDeadline(kCallDeadline);
  // The set was given the raw bus pointer, so it goes before the bus.
  set_.reset();
  bus_.reset();
}

bool MprisPlayers::until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // At most 20 ms per turn (the argument is in microseconds), so the deadline is checked even
    // when no event comes.
    sd_event_run(loop_.get(), 20000);
  }
  return true;
}

bool MprisPlayers::quietFor(std::chrono::milliseconds period) {
  std::size_t before = announced.size();
  // A condition that cannot hold uses up the whole period.
  until([] { return false; }, period);
  return announced.size() == before;
}

std::optional<Announcement> MprisPlayers::next(std::chrono::milliseconds timeout) {
  if (!until([this] { return announced.size() > taken_; }, timeout)) {
    ADD_FAILURE() << "no announcement came";
    return std::nullopt;
  }
  // With two recorded and one taken, the second is returned without running the loop.
  return announced[taken_++];
}

bool MprisPlayers::said(const std::string& text) {
  return until([&] {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  });
}

Player* MprisPlayers::player(const std::string& appId) {
  auto found = players.find(appId);
  return found == players.end() ? nullptr : found->second;
}

}  // namespace bridge::mpris::test
