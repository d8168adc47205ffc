// What the overlay tests share: announcements sent straight onto the bus (any app id,
// any title, as fast as the test likes), a bare HTTP client, and the listener started
// with --http, its port read from its "serving" line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "common/fd.h"
#include "tests/e2e/system.h"

namespace e2e {

// The app the overlay tests announce for: any app's announcements reach the overlay.
inline constexpr const char* kStreamApp = "com.example.Stream";

// A client of the service of its own: what the library sends, without the host app.
class Announcer {
public:
  explicit Announcer(const std::string& address);
  ~Announcer();
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  struct Track {
    std::string title, subtitle;
    std::optional<std::string> png;
  };
  // A next-track message for `app`: `track`, or nothing is next. With `waitReply` it
  // waits for the service's reply and returns how long that took.
  std::chrono::microseconds announce(const std::string& app, const std::optional<Track>& track,
                                     bool waitReply = false);
  void registration(const std::string& app);
  // Returns once the bus's daemon has routed every message this client sent before: its
  // own answer comes after them. Another client's message sent then is behind them all.
  void routed();

private:
  sd_bus* bus_ = nullptr;
};

struct HttpReply {
  int status = 0;  // 0: no answer
  std::string headers;
  std::string body;
  std::string header(const std::string& name) const;
};

sim::UniqueFd connectLoopback(std::uint16_t port);
// Sends `request` as it is and reads the answer to its end (the server closes).
HttpReply httpExchange(std::uint16_t port, const std::string& request,
                       std::chrono::milliseconds timeout = kPatience);
// GET `target` with Host 127.0.0.1:PORT, or `host` when given.
HttpReply httpGet(std::uint16_t port, const std::string& target, const std::optional<std::string>& host = {});

class OverlayTest : public SystemTest {
protected:
  // pelquinctl listen --json --http 127.0.0.1:0 and `extra`, once it serves; `env` goes
  // on top of the test's environment.
  Service startOverlay(std::vector<std::string> extra = {}, std::vector<std::string> env = {});
  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
  std::uint16_t port_ = 0;
};

// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> readWhole(const std::filesystem::path& path);
// What `path` holds once `done` says so of it, or after `patience` what it holds then:
// the overlay's files follow a message's line soon after, written on a thread of their own.
std::optional<std::string> readOnce(const std::filesystem::path& path,
                                    const std::function<bool(const std::optional<std::string>&)>& done,
                                    std::chrono::milliseconds patience = kPatience);
// A sample cover as the library sends it: fitted to a 60x60 PNG.
std::string coverAsSent(const std::filesystem::path& sample);

}  // namespace e2e
