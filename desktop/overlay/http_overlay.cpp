/*
 * Serves a page, its status, covers and a live event stream over HTTP. received() keeps each app's
 * latest event and cover in apps_ and publishes the event; answer() runs on the daemon's thread,
 * checks Host and method, then picks a route by path. mutex_ guards apps_ between the two and is
 * taken before the streams' own lock. Covers are shared, so a response can go on sending bytes
 * that a newer message has replaced.
 */
#include "desktop/overlay/http_overlay.h"

#include <strings.h>
#include <sys/resource.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/safe_file.h"
#include "desktop/overlay/overlay_cover.h"
#include "desktop/overlay/overlay_files.h"
#include "desktop/overlay/overlay_page.h"
#include "desktop/shared/bundle_identifier.h"
#include "desktop/text/json_text.h"
#include "desktop/text/utf8.h"

namespace ctl {

namespace {

using corefoundation::MainRunLoop;

constexpr std::string_view kArtworkPrefix = "/artwork/";
constexpr std::string_view kArtworkSuffix = ".png";
// In an event stream, retry tells the browser to wait 2000 ms before it reconnects. It also keeps
// a new stream's first text from being empty when no app has an event yet.
constexpr const char* kStreamStart = "retry: 2000\n\n";

// `text` cut to at most `max` bytes at a character's start, an ellipsis marking the cut.
// Read in place: a title may be tens of megabytes.
std::string cut(const std::optional<std::string>& text, std::size_t max) {
  if (!text) return "";
  if (text->size() <= max) return *text;
  // The ellipsis comes on top of `max`, so a cut text may run three bytes over it in UTF-8.
  return text->substr(0, cutBefore(*text, max)) + "\u2026";
}

MHD_Result refuse(MHD_Connection* connection, unsigned status, std::string_view why) {
  return answerText(connection, status, "text/plain; charset=utf-8", std::string(why) + "\n");
}

void releaseCover(void* cls) {
  delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(
      cls);  // NOLINT(cppcoreguidelines-owning-memory)
}

// MHD_YES keeps the walk over the headers going, so that a second Host header is counted too.
MHD_Result countHost(void* cls, MHD_ValueKind, const char* key, const char*) {
  if (strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0) ++*static_cast<int*>(cls);
  return MHD_YES;
}

int hostHeaders(MHD_Connection* connection) {
  int count = 0;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, countHost, &count);
  return count;
}

// Idle connections hold a descriptor each: allow the daemon its whole share, as far as
// the hard limit lets the soft one rise.
void allowDescriptorsForConnections() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // 4096 + 256 = 4352; with a hard limit of 4096 the soft one rises to 4096 only.
  rlim_t wanted = HttpDaemon::kMaxConnections + 256;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

HttpOverlay::HttpOverlay(const HttpAddress& address, std::string nothingNext, const StatusBook& book,
                         std::optional<std::string> onlyApp)
    : nothingNext_(std::move(nothingNext)),
      wildcard_(address.wildcard),
      book_(book),
      onlyApp_(std::move(onlyApp)),
      apps_({kMaxOverlayApps, kMaxPageBytes, Registrations::kIgnore}) {
  // The order matters: the socket must be bound before its port is known, and port_, url_ and
  // hosts_ must be set before the daemon starts, as its thread may call answer() at once.
  allowDescriptorsForConnections();
  auto [socket, port] = listenAt(address);
  port_ = port;
  url_ = "http://" + address.host + ":" + std::to_string(port) + "/";
  hosts_ = allowedHosts(address, port);
  daemon_ = std::make_unique<HttpDaemon>(std::move(socket), static_cast<HttpRoutes&>(*this));
  heartbeat_ =
      MainRunLoop::get().addTimer(kHeartbeatSeconds, kHeartbeatSeconds, [this] { streams_.heartbeat(); });
}

HttpOverlay::~HttpOverlay() {
  // The timer goes first, so that no heartbeat comes during the teardown. endAll() then resumes
  // the suspended connections, which must happen before the daemon stops, and the daemon stops
  // while the members that answer() uses still exist.
  MainRunLoop::get().cancelTimer(heartbeat_);
  streams_.endAll();
  daemon_.reset();
}

std::string HttpOverlay::nextEvent(const Received& message) const {
  nlohmann::ordered_json j{{"app", message.app}, {"sequence", message.sequence}};
  j["nothingNext"] = !message.next;
  j["text"] = message.next ? cut(message.next->title, kMaxEventText) : nothingNext_;
  j["subtitle"] = message.next ? cut(message.next->subtitle, kMaxEventText) : "";
  const Buffer* artwork = passedCover(message);
  // The same test as in received(), so the page is told of a cover just when one is stored for it.
  j["cover"] = artwork && artwork->bytes <= kMaxCoverBytes;
  return "event: next\ndata: " + jsonText(j) + "\n\n";
}

void HttpOverlay::received(const Received& message) {
  bool forPage = !message.registration && (!onlyApp_ || message.app == *onlyApp_) &&
                 sim::isBundleIdentifier(message.app);
  std::string event = forPage ? nextEvent(message) : "";
  std::shared_ptr<const std::vector<std::uint8_t>> cover;
  if (const Buffer* artwork = forPage ? passedCover(message) : nullptr;
      artwork && artwork->bytes <= kMaxCoverBytes) {
    // Copied before the lock is taken, so that a large cover does not keep the daemon's thread
    // waiting.
    auto bytes = artwork->data;
    cover = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  }
  if (!forPage) return;
  std::lock_guard lock(mutex_);
  PageApp& app = *apps_.heard(message.app, false).value;
  app.event = event;
  app.cover = std::move(cover);
  apps_.weigh(message.app, app.event.size() + (app.cover ? app.cover->size() : 0));
  // Published with mutex_ still held: answerEvents() collects the events and opens its stream
  // under the same lock, so a new page gets this event once, either in its first text or from
  // here.
  streams_.publish(event);
}

MHD_Result HttpOverlay::answer(MHD_Connection* connection, std::string_view method, std::string_view url) {
  // Two Host headers name two servers; a proxy and this server could each take another.
  if (hostHeaders(connection) > 1)
    return refuse(connection, MHD_HTTP_BAD_REQUEST, "more than one Host header");
  const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  if (!host || !hostAllowed(host, hosts_, wildcard_, port_))
    return refuse(connection, MHD_HTTP_MISDIRECTED_REQUEST, "this server answers at " + url_ + " only");
  if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD) {
    auto* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return answerWith(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain", response);
  }
  if (url == "/") {
    // The response reads the page in place without a copy, so the string must outlive it.
    const std::string& page = overlayPage();
    auto* response =
        MHD_create_response_from_buffer(page.size(), const_cast<char*>(page.data()), MHD_RESPMEM_PERSISTENT);
    return answerWith(connection, MHD_HTTP_OK, "text/html; charset=utf-8", response);
  }
  if (url == "/status.json") return answerStatus(connection);
  if (url == "/events") return answerEvents(connection);
  // Strictly longer, so that "/artwork/.png", which has no name in it, falls through to not found,
  // as does a name that is no bundle identifier.
  if (url.size() > kArtworkPrefix.size() + kArtworkSuffix.size() && url.starts_with(kArtworkPrefix) &&
      url.ends_with(kArtworkSuffix)) {
    url.remove_prefix(kArtworkPrefix.size());
    url.remove_suffix(kArtworkSuffix.size());
    if (sim::isBundleIdentifier(url)) return answerArtwork(connection, url);
  }
  return refuse(connection, MHD_HTTP_NOT_FOUND, "not found");
}

MHD_Result HttpOverlay::answerStatus(MHD_Connection* connection) {
  // Made once per change of the book, read in place by every answer until the next.
  MHD_Response* response =
      statuses_.open(book_.rendering(kMaxStatusBytes, onlyApp_), std::chrono::system_clock::now());
  return answerWith(connection, MHD_HTTP_OK, "application/json", response);
}

MHD_Result HttpOverlay::answerArtwork(MHD_Connection* connection, std::string_view app) {
  std::shared_ptr<const std::vector<std::uint8_t>> cover;
  {
    std::lock_guard lock(mutex_);
    if (const PageApp* known = apps_.find(std::string(app))) cover = known->cover;
  }
  if (!cover) return refuse(connection, MHD_HTTP_NOT_FOUND, "no cover");
  // This extra owner keeps the bytes alive until the daemon is done with the response, even if
  // received() replaces the app's cover meanwhile.
  auto* held =
      new std::shared_ptr<const std::vector<std::uint8_t>>(cover);  // NOLINT(cppcoreguidelines-owning-memory)
  auto* response = MHD_create_response_from_buffer_with_free_callback_cls(
      cover->size(), const_cast<std::uint8_t*>(cover->data()), releaseCover, held);
  // With no response made, nothing else would call the free callback; answerWith() then turns the
  // null into MHD_NO.
  if (!response) releaseCover(held);
  return answerWith(connection, MHD_HTTP_OK, "image/png", response);
}

MHD_Result HttpOverlay::answerEvents(MHD_Connection* connection) {
  MHD_Response* response = nullptr;
  {
    std::lock_guard lock(mutex_);
    std::string first = kStreamStart;
    // Oldest first, so that a page that follows the app announced last ends on it.
    apps_.silentFirst([&](const std::string&, const PageApp& app) { first += app.event; });
    response = streams_.open(connection, std::move(first));
  }
  if (!response) return refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "the server is stopping");
  MHD_add_response_header(response, "X-Accel-Buffering", "no");
  return answerWith(connection, MHD_HTTP_OK, "text/event-stream; charset=utf-8", response);
}

}  // namespace ctl
