/*
 * Folds received messages into one record per app name and renders all records as JSON on request.
 * A registration updates only its own time and the last-message time; any other message replaces
 * the next-track entry as a whole. Ages are worked out when json is called, from the time passed
 * in.
 */
#include "sim/ctl/status_book.h"

#include <array>
#include <ctime>

namespace ctl {

namespace {

using Json = nlohmann::ordered_json;

// 1500 ms after the epoch splits into 1 s and 500 ms: 1970-01-01T00:00:01.500Z.
std::string isoTime(std::chrono::system_clock::time_point at) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 40> text;
  std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text.data() + n, text.size() - n, ".%03dZ", static_cast<int>(millis % 1000));
  return text.data();
}

// The caller must have checked that message.next is set.
Json trackJson(const Received& message) {
  Json track = Json::object();
  if (message.next->title) track["title"] = *message.next->title;
  if (message.next->subtitle) track["subtitle"] = *message.next->subtitle;
  if (const Buffer* artwork = message.artwork()) {
    Json j{{"bytes", artwork->bytes}};
    if (artwork->png) j["width"] = artwork->png->first, j["height"] = artwork->png->second;
    if (artwork->file) j["file"] = *artwork->file;
    track["artwork"] = j;
  }
  return track;
}

}  // namespace

void StatusBook::received(const Received& message) {
  AppStatus& app = apps_[message.app];
  app.lastAt = message.at;
  if (message.registration) {
    app.registeredAt = message.at;
    return;
  }
  // A stored JSON null is still a set optional, which json prints as null; an unset one is left
  // out.
  app.next = message.next ? trackJson(message) : Json(nullptr);
  app.nextAt = message.at;
}

std::string StatusBook::json(std::chrono::system_clock::time_point now) const {
  Json apps = Json::object();
  for (const auto& [name, app] : apps_) {
    Json j{{"registered", app.registeredAt.has_value()}};
    if (app.registeredAt) j["registeredAt"] = isoTime(*app.registeredAt);
    if (app.next) j["next"] = *app.next, j["nextAt"] = isoTime(*app.nextAt);
    j["lastAt"] = isoTime(app.lastAt);
    j["secondsAgo"] = std::chrono::duration_cast<std::chrono::seconds>(now - app.lastAt).count();
    apps[name] = j;
  }
  // Invalid UTF-8 in a title is replaced, where the default handler would throw.
  return Json{{"apps", apps}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace ctl
