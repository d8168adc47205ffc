/*
 * Reads the options, then keeps one MPD session going on the loop. connect() either gets a session
 * or arms retry_; a session lost later reports through onLost, which arms drop_, and that timer
 * destroys the session and arms retry_, which calls connect() again. The delay carries over from
 * one try to the next and returns to its start only once a session has come through start().
 */
#include "desktop/bridge/mpd/mpd_source.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include "desktop/bridge/loop/event_loop.h"
#include "desktop/bridge/mpd/server_session.h"
#include "desktop/shared/bundle_identifier.h"
#include "desktop/text/terminal_text.h"

namespace bridge {

namespace {

using namespace std::chrono_literals;
using mpd::Address;

constexpr std::string_view kDefaultApp = "org.musicpd.mpd";
// The reconnect delay doubles from the first to the last, and stays there.
constexpr auto kFirstDelay = 100ms, kLastDelay = 3000ms;

void say(const std::string& line) { std::fprintf(stderr, "pelquin-bridge: mpd: %s\n", line.c_str()); }

struct Options {
  std::optional<std::string> host;
  unsigned port = 0;
  std::string app{kDefaultApp};
};

unsigned portOf(std::string_view text) {
  unsigned port = 0;
  auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be the number: "6600x" stops early and is refused. 0 is refused as well,
  // because it stands for no port given.
  if (error != std::errc() || at != text.data() + text.size() || port == 0 || port > 65535)
    throw UsageError("--port takes a port number (1-65535), not " + ctl::quotedText(text));
  return port;
}

Options optionsOf(Arguments args) {
  Options options;
  for (std::size_t at = 0; at < args.size(); ++at) {
    if (args[at] == "--host")
      options.host = std::string(optionValue(args, at));
    else if (args[at] == "--port")
      options.port = portOf(optionValue(args, at));
    else if (args[at] == "--app")
      options.app = std::string(optionValue(args, at));
    else
      throw UsageError("unknown option " + ctl::quotedText(args[at]));
  }
  if (!sim::isBundleIdentifier(options.app))
    throw UsageError("--app: " + ctl::quotedText(options.app) +
                     " is not a bundle identifier (ASCII letters, digits, '-' and '.')");
  return options;
}

// The connection and its reconnects: at most one session at a time, a timer only while
// there is none.
class MpdBridge {
public:
  explicit MpdBridge(Options options)
      : options_(std::move(options)), address_(mpd::addressOf(options_.host, options_.port)) {}

  void connect() {
    try {
      session_ = std::make_unique<mpd::ServerSession>(address_, options_.app, said_,
                                                      [this](const std::string& why) { onLost(why); });
    } catch (const mpd::Lost& e) {
      // Said for the first failure only; after a loss failing_ is already set, so the retries stay
      // silent.
      if (!failing_) say("cannot reach " + address_.shown + ": " + e.what() + "; trying again");
      failing_ = true;
      retryLater();
      return;
    }
    failing_ = false;
    session_->start();  // may end in onLost at once
    // If start() ended in onLost, failing_ is set again and the delay keeps growing, so a server
    // that accepts and then drops is not tried every 100 ms.
    if (!failing_) delay_ = kFirstDelay;
  }

private:
  // Called from inside the session: it is dropped from the loop's next turn, not here.
  void onLost(const std::string& why) {
    say("lost " + address_.shown + ": " + why + "; nothing is next until it is back");
    session_->app().announceNothing();
    failing_ = true;
    drop_.arm(0us);
  }

  void retryLater() {
    retry_.arm(delay_);
    // Raised after arming, so the waits run 100, 200, 400, 800 and 1600 ms, then 3000, where 3200
    // is capped.
    delay_ = std::min<std::chrono::microseconds>(delay_ * 2, kLastDelay);
  }

  // Must stay declared before address_, whose initialiser reads it.
  Options options_;
  Address address_;
  mpd::SaidOnce said_;
  std::unique_ptr<mpd::ServerSession> session_;
  std::chrono::microseconds delay_ = kFirstDelay;
  bool failing_ = false;
  // Both timers capture `this`, so the bridge must not move; declared last, they are destroyed
  // first.
  Timer retry_{[this] { connect(); }};
  Timer drop_{[this] {
    session_.reset();
    retryLater();
  }};
};

}  // namespace

int runMpd(Arguments args) {
  MpdBridge bridge(optionsOf(args));
  // A failed first connect only arms the retry, so the loop starts either way.
  bridge.connect();
  return runLoop();
}

}  // namespace bridge
