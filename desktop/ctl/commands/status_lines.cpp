#include "desktop/ctl/commands/status_lines.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "desktop/text/json_text.h"
#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

using Json = nlohmann::json;

std::string textOrNone(const Json& track, const char* key) {
  auto it = track.find(key);
  return it == track.end() ? std::string(key) + " none" : quotedText(it->get_ref<const std::string&>());
}

std::string artworkText(const Json& artwork) {
  std::string text = "artwork ";
  if (artwork.contains("width"))
    text += std::to_string(artwork["width"].get<std::uint64_t>()) + "x" +
            std::to_string(artwork["height"].get<std::uint64_t>()) + " PNG";
  else
    text += "not a PNG";
  text += " (" + std::to_string(artwork["bytes"].get<std::uint64_t>()) + " bytes)";
  if (artwork.contains("file")) text.append(" ").append(word(artwork["file"].get_ref<const std::string&>()));
  return text;
}

std::string trackText(const Json& next) {
  std::string text = "next: " + textOrNone(next, "title") + " by " + textOrNone(next, "subtitle");
  auto artwork = next.find("artwork");
  return text + ", " + (artwork == next.end() ? std::string("no artwork") : artworkText(*artwork));
}

std::string appLine(const std::string& app, const Json& status) {
  std::string line =
      word(app) + ": " + (status["registered"].get<bool>() ? "registered" : "not registered") + "; ";
  if (!status.contains("next"))
    line += "no next-track message yet";
  else if (status["next"].is_null())
    line += "nothing is next";
  else
    line += trackText(status["next"]);
  return line + " (last message " + std::to_string(status["secondsAgo"].get<std::uint64_t>()) + " s ago, " +
         escapeControls(status["lastAt"].get_ref<const std::string&>()) + ")";
}

// A checked app's status in the order the listener writes its fields (status_book.h);
// every key of it is one of these.
nlohmann::ordered_json inListenersOrder(const Json& value) {
  if (!value.is_object()) return value;
  static constexpr std::string_view kOrder[] = {"registered", "registeredAt", "next",     "nextAt",  "lastAt",
                                                "secondsAgo", "title",        "subtitle", "artwork", "bytes",
                                                "width",      "height",       "file"};
  nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
  for (std::string_view key : kOrder)
    if (auto it = value.find(key); it != value.end()) ordered[std::string(key)] = inListenersOrder(*it);
  return ordered;
}

}  // namespace

std::string humanStatus(const StatusAnswer& answer, const std::optional<std::string>& app) {
  std::string text;
  if (answer.apps.empty())
    text = (app ? word(*app) + ": nothing received" : std::string("nothing received yet")) + "\n";
  for (const auto& [name, status] : answer.apps.items()) text.append(appLine(name, status)).append("\n");
  if (answer.leftOut)
    text.append("(")
        .append(std::to_string(answer.leftOut))
        .append(answer.leftOut == 1 ? " more app" : " more apps")
        .append(" left out: the listener's answer would not fit in one message)\n");
  return text;
}

std::string jsonStatus(const StatusAnswer& answer) {
  std::string text = "{\"apps\":{";
  bool first = true;
  for (const auto& [name, status] : answer.apps.items()) {
    if (!first) text += ',';
    first = false;
    text.append(jsonString(name)).append(":").append(jsonText(inListenersOrder(status)));
  }
  text += '}';
  if (answer.leftOut) text.append(",\"appsLeftOut\":").append(std::to_string(answer.leftOut));
  return text + "}\n";
}

}  // namespace ctl
