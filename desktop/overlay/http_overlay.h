// listen --http ADDRESS:PORT: the overlay's page, served by libmicrohttpd on a thread of
// its own while the listener's loop goes on with the bus.
//
//   /                 the page (overlay_page.h)
//   /status.json      what pelquinctl status --json says, cut to kMaxStatusBytes (the apps
//                     heard from last, "appsLeftOut" counting the others)
//   /artwork/APP.png  the cover of APP's next track; 404 while it has none
//   /events           Server-Sent Events: "next" events, one per announcement, the latest
//                     of each app first; data {"app", "sequence", "nothingNext", "text",
//                     "subtitle", "cover"}, "text" being the title or the nothing-next text
//
// Nothing else is served; only GET and HEAD; only to a Host header of this server's own
// address (http_address.h). App ids are those the bundle-identifier rule accepts, at most
// kMaxOverlayApps of them and kMaxPageBytes of their events and covers (the one announced
// longest ago gives way; a registration does not count). A title or album
// artist longer than kMaxEventText bytes is cut there in the events: a page shows no more.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/overlay/event_streams.h"
#include "desktop/overlay/http_address.h"
#include "desktop/overlay/http_daemon.h"
#include "desktop/overlay/status_responses.h"
#include "desktop/sink/received.h"
#include "desktop/state/recent_apps.h"
#include "desktop/state/status_book.h"
#include "platform/corefoundation/run_loop.h"

namespace ctl {

class HttpOverlay final : public MessageSink, private HttpRoutes {
public:
  static constexpr std::size_t kMaxEventText = 1024;
  static constexpr std::size_t kMaxCoverBytes = 4 * 1024 * 1024;
  // What the page keeps of its apps' events and covers at most.
  static constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024;
  static constexpr std::size_t kMaxStatusBytes = 4 * 1024 * 1024;
  static constexpr double kHeartbeatSeconds = 15;

  // Serves at `address`; throws ToolError when it cannot. On the main run loop's thread,
  // whose timer sends the event streams' heartbeat.
  // `book` is the listener's status book, which outlives the overlay. With `onlyApp`
  // (listen --app), the page, its events, covers and /status.json are that app's alone,
  // and no other id, made up by any client, can take its place.
  HttpOverlay(const HttpAddress& address, std::string nothingNext, const StatusBook& book,
              std::optional<std::string> onlyApp = {});
  ~HttpOverlay() override;
  HttpOverlay(const HttpOverlay&) = delete;
  HttpOverlay& operator=(const HttpOverlay&) = delete;

  void received(const Received& message) override;
  void notUnderstood(const NotUnderstood&) override {}

  // http://HOST:PORT/
  const std::string& url() const { return url_; }

private:
  // One app as the page knows it: its last "next" event and its cover.
  struct PageApp {
    std::string event;
    std::shared_ptr<const std::vector<std::uint8_t>> cover;
  };

  MHD_Result answer(MHD_Connection* connection, std::string_view method, std::string_view url) override;
  MHD_Result answerStatus(MHD_Connection* connection);
  MHD_Result answerArtwork(MHD_Connection* connection, std::string_view app);
  MHD_Result answerEvents(MHD_Connection* connection);
  std::string nextEvent(const Received& message) const;

  std::string nothingNext_;
  std::uint16_t port_ = 0;
  std::string url_;
  std::vector<std::string> hosts_;
  bool wildcard_ = false;

  const StatusBook& book_;
  std::optional<std::string> onlyApp_;
  std::mutex mutex_;  // guards apps_
  RecentApps<PageApp> apps_;

  EventStreams streams_;
  StatusResponses statuses_;
  std::unique_ptr<HttpDaemon> daemon_;
  corefoundation::MainRunLoop::TimerId heartbeat_ = 0;
};

}  // namespace ctl
