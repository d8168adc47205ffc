// status [APP] [--json]: what the running listener last received from each app, asked
// over the bus (names.h); "what plays next?" for a shell. Whoever owns the listener's
// name answers, so the answer is checked before anything of it is shown, and its text is
// escaped like any other from the bus.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/ctl/commands/status_answer.h"
#include "desktop/ctl/commands/status_lines.h"
#include "desktop/ctl/tool.h"
#include "desktop/shared/names.h"
#include "desktop/shared/session_bus.h"
#include "desktop/text/json_text.h"

namespace ctl {

namespace {

using Json = nlohmann::json;

constexpr const char* kBusGone = "the session bus went away (its daemon ended)";

// An answer of many apps is megabytes, which a busy listener takes a while to write.
constexpr std::chrono::seconds kStatusDeadline{10};

[[noreturn]] void notAnAnswer(const std::string& why) { throw ToolError("not a listener's answer: " + why); }

// The listener's unique name: the owner of its own name, whose process must also own the
// service's (on a connection of its own), so that a client squatting on one of the two
// is not taken for it.
std::string listenerOwner(sd_bus* bus) {
  auto listener = nameOwner(bus, listenerBusName());
  if (!sd_bus_is_open(bus)) throw ToolError(kBusGone);
  if (!listener) throw ToolError("no listener is running (start one with pelquinctl listen)");
  auto listenerPid = ownerPid(bus, *listener);
  if (!listenerPid || listenerPid != ownerPid(bus, std::string(kServiceIdentifier)))
    notAnAnswer("the owner of " + listenerBusName() + " does not own " + std::string(kServiceIdentifier));
  return *listener;
}

std::string askListener() {
  sim::BusPtr bus = connectSessionBus();
  std::string owner = listenerOwner(bus.get());
  sim::BusError error;
  sd_bus_message* rawCall = nullptr;
  int r = sd_bus_message_new_method_call(bus.get(), &rawCall, owner.c_str(), kListenerPath,
                                         kListenerInterface, kStatusMethod);
  sim::BusMessagePtr call(rawCall);
  sd_bus_message* rawReply = nullptr;
  if (r >= 0)
    r = sd_bus_call(bus.get(), call.get(), std::chrono::microseconds(kStatusDeadline).count(), error.get(),
                    &rawReply);
  sim::BusMessagePtr reply(rawReply);
  std::string why = error.error.message ? error.error.message : "";
  bool gone = sd_bus_error_has_name(error.get(), SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
              sd_bus_error_has_name(error.get(), SD_BUS_ERROR_SERVICE_UNKNOWN);
  if (r < 0) {
    if (sd_bus_is_open(bus.get()) <= 0) throw ToolError(kBusGone);
    if (gone) throw ToolError("no listener is running (start one with pelquinctl listen)");
    throw ToolError("the listener did not answer: " + (why.empty() ? std::string("no reply") : why));
  }
  const char* text = nullptr;
  r = sd_bus_message_read(reply.get(), "s", &text);
  std::string answer = r > 0 && text ? text : "";
  if (r <= 0) notAnAnswer("it is not one string");
  return answer;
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
  auto read = readStatusAnswer(askListener());
  if (auto* why = std::get_if<std::string>(&read)) notAnAnswer(*why);
  StatusAnswer answer = std::move(std::get<StatusAnswer>(read));
  if (app) {
    Json one = Json::object();
    if (auto it = answer.apps.find(*app); it != answer.apps.end()) one[*app] = *it;
    answer.apps = std::move(one);
  }
  std::fputs((json ? jsonStatus(answer) : humanStatus(answer, app)).c_str(), stdout);
  return 0;
}

}  // namespace ctl
