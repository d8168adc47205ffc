// status [APP] [--json]: what the running listener last received from each app, asked
// over the bus (names.h); "what plays next?" for a shell. Whoever owns the listener's
// name answers, so its text is escaped like any other from the bus.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/ctl/json_text.h"
#include "sim/ctl/names.h"
#include "sim/ctl/session_bus.h"
#include "sim/ctl/terminal_text.h"
#include "sim/ctl/tool.h"

namespace ctl {

namespace {

using Json = nlohmann::ordered_json;

// Returns the listener's answer as raw text, leaving status to parse it. A failed call or read
// becomes a ToolError; the error and the reply are released by hand before each throw, since no
// destructor here frees them.
std::string askListener() {
  BusHandle bus = connectSessionBus();
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, a compound literal in C++
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus.get(), listenerBusName().c_str(), kListenerPath, kListenerInterface,
                             kStatusMethod, &error, &reply, "");
  // The message is copied and the error names are tested before sd_bus_error_free, which releases
  // the strings they read.
  std::string why = error.message ? error.message : "";
  bool noListener = sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
                    sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN);
  sd_bus_error_free(&error);
  if (r < 0) {
    sd_bus_message_unref(reply);
    if (noListener) throw ToolError("no listener is running (start one with pelquinctl listen)");
    throw ToolError("the listener did not answer: " + (why.empty() ? std::string("no reply") : why));
  }
  const char* text = nullptr;
  // `text` points into the reply, so it is copied before the unref. A result of 0 means there was
  // nothing to read, and counts as unreadable like a negative one.
  r = sd_bus_message_read(reply, "s", &text);
  std::string answer = r > 0 && text ? text : "";
  sd_bus_message_unref(reply);
  if (r <= 0) throw ToolError("the listener's answer is unreadable");
  return answer;
}

// Builds, say, next: "Song" by "Band", artwork 600x600 PNG (48213 bytes). A title or subtitle the
// app left out is taken as empty text.
std::string trackText(const Json& next) {
  std::string text =
      "next: " + quotedText(next.value("title", "")) + " by " + quotedText(next.value("subtitle", ""));
  if (!next.contains("artwork")) return text + ", no artwork";
  const Json& artwork = next["artwork"];
  text += ", artwork ";
  // StatusBook writes width and height together or not at all, so testing one covers both.
  if (artwork.contains("width"))
    text += std::to_string(artwork["width"].get<int>()) + "x" + std::to_string(artwork["height"].get<int>()) +
            " PNG";
  else
    text += "not a PNG";
  text += " (" + std::to_string(artwork["bytes"].get<std::size_t>()) + " bytes)";
  if (artwork.contains("file")) text.append(" ").append(word(artwork["file"].get<std::string>()));
  return text;
}

std::string appLine(const std::string& app, const Json& status) {
  std::string line =
      word(app) + ": " + (status["registered"].get<bool>() ? "registered" : "not registered") + "; ";
  // Missing and null differ: no next-track message so far, against one saying that nothing
  // follows. The missing key is tested first because operator[] on a const Json requires the key
  // to exist.
  if (!status.contains("next"))
    line += "no next-track message yet";
  else if (status["next"].is_null())
    line += "nothing is next";
  else
    line += trackText(status["next"]);
  return line + " (last message " + std::to_string(status["secondsAgo"].get<long long>()) + " s ago, " +
         escapeControls(status["lastAt"].get<std::string>()) + ")";
}

}  // namespace

int status(Arguments args) {
  bool json = false;
  std::optional<std::string> app;
  OptionsGiven given("status");
  for (auto arg : args) {
    if (arg.starts_with("-")) given.note(arg);
    if (arg == "--json")
      json = true;
    else if (!app && !arg.starts_with("-"))
      app = std::string(arg);
    else
      throw UsageError("status takes at most one APP and --json, not \"" + std::string(arg) + "\"");
  }
  // With exceptions off, malformed text parses to a discarded value, which is no object and so
  // ends in the same ToolError as a wrong shape.
  Json answer = Json::parse(askListener(), nullptr, false);
  if (!answer.is_object() || !answer.contains("apps") || !answer["apps"].is_object())
    throw ToolError("the listener's answer is not a status");
  Json apps = answer["apps"];
  if (app) {
    // An app the listener has not heard from leaves an empty object: --json then prints the usual
    // shape with no apps in it, and the result is still 0.
    Json one = Json::object();
    if (apps.contains(*app)) one[*app] = apps[*app];
    apps = one;
  }
  if (json) {
    std::printf("%s\n", jsonText(Json{{"apps", apps}}).c_str());
    return 0;
  }
  if (apps.empty())
    std::printf("%s\n", app ? (word(*app) + ": nothing received").c_str() : "nothing received yet");
  for (const auto& [name, status] : apps.items()) std::printf("%s\n", appLine(name, status).c_str());
  return 0;
}

}  // namespace ctl
