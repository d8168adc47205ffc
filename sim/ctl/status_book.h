// What the running listener last received from each app, for pelquinctl status: kept as
// one more sink of listen, answered as JSON text over the bus.
//
//   {"apps": {APP: {"registered": true|false, "registeredAt": TIME,
//                   "next": {"title": …, "subtitle": …, "artwork": {"bytes": N, "width": W,
//                            "height": H, "file": PATH}} | null,
//                   "nextAt": TIME, "lastAt": TIME, "secondsAgo": S}}}
//
// "next" is null when the app said nothing is next, and missing (with "nextAt") before
// its first next-track message; a track entry the app left out is missing too. TIME is
// UTC, ISO 8601 to the millisecond; "secondsAgo" counts from "lastAt" to the answer.
#pragma once

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sim/ctl/received.h"

namespace ctl {

class StatusBook final : public MessageSink {
public:
  void received(const Received& message) override;
  void notUnderstood(const NotUnderstood&) override {}

  std::string json(std::chrono::system_clock::time_point now) const;

private:
  using Time = std::chrono::system_clock::time_point;
  struct AppStatus {
    std::optional<Time> registeredAt;
    std::optional<nlohmann::ordered_json> next;  // null: nothing is next
    std::optional<Time> nextAt;
    Time lastAt;
  };
  std::map<std::string, AppStatus> apps_;
};

}  // namespace ctl
