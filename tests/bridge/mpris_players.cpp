#include "tests/bridge/mpris_players.h"

#include <algorithm>

#include "desktop/bridge/mpris/app_id.h"

namespace bridge::mpris::test {

void MprisPlayers::SetUp() {
  BusTest::SetUp();
  if (IsSkipped()) return;
  sd_event* e = nullptr;
  ASSERT_GE(sd_event_new(&e), 0);
  loop_.reset(e);
  int error = 0;
  bus_ = sim::openUserBus(error);
  ASSERT_TRUE(bus_) << error;
  ASSERT_GE(sd_bus_attach_event(bus_.get(), loop_.get(), 0), 0);
  NameWatch::Events events{
      .appeared =
          [this](const std::string& name, const std::string& owner) {
            Player::Events on{
                .servesTrackList = [this] { return ++trackListsFound > 0; },
                .announce = [this](const Announcement& a) { announced.push_back(a); },
                .say = [this, name](const std::string& line) { lines.push_back(name + ": " + line); },
            };
            players_[name] = std::make_unique<Player>(bus_.get(), name, owner, std::move(on));
          },
      .gone =
          [this](const std::string& name) {
            players_[name]->gone();
            players_.erase(name);
          },
      .failed = [this](const std::string& line) { lines.push_back(line); },
  };
  watch_ = std::make_unique<NameWatch>(bus_.get(), isPlayerName, std::move(events));
}

void MprisPlayers::TearDown() {
  players_.clear();
  watch_.reset();
  bus_.reset();
}

bool MprisPlayers::until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    sd_event_run(loop_.get(), 20000);
  }
  return true;
}

bool MprisPlayers::quietFor(std::chrono::milliseconds period) {
  std::size_t before = announced.size();
  until([] { return false; }, period);
  return announced.size() == before;
}

std::optional<Announcement> MprisPlayers::next() {
  if (!until([this] { return announced.size() > taken_; })) {
    ADD_FAILURE() << "no announcement came";
    return std::nullopt;
  }
  return announced[taken_++];
}

bool MprisPlayers::said(const std::string& text) {
  return until([&] {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  });
}

Player* MprisPlayers::player(const std::string& name) {
  auto found = players_.find(name);
  return found == players_.end() ? nullptr : found->second.get();
}

}  // namespace bridge::mpris::test
