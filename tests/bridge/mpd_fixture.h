// A real MPD with five songs for the bridge's tests, queued in this order:
//
//   pos  file        title  subtitle (album artist, else artist)  picture
//   0    a/1.flac    One    Album Artist 1                        embedded PNG, red, 120x60
//   1    a/2.flac    Two    Artist 2 (no album artist)            embedded JPEG, green, 30x90
//   2    b/3.flac    Three  Album Artist 3                        b/cover.png, blue, 200x200
//   3    c/4.flac    Four   Album Artist 4                        none
//   4    c/5.flac    Five   Album Artist 5                        none
#pragma once

#include <memory>

#include "tests/bridge/bridge_system.h"
#include "tests/bridge/mpd_server.h"

namespace bridge_test {

inline constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 200, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

class MpdTest : public BridgeTest {
protected:
  void SetUp() override;
  void TearDown() override;

  MpdServer& mpd() { return *mpd_; }
  // Clears MPD's queue and queues the five songs.
  void queueAll();
  // `pelquin-bridge mpd --host SOCKET`, once it says it is connected.
  std::unique_ptr<ChildProcess> startMpdBridge(const std::vector<std::string>& env = {});

private:
  std::unique_ptr<MpdServer> mpd_;
};

}  // namespace bridge_test
