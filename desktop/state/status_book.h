// What the running listener last received from each app, for pelquinctl status: kept as
// one more sink of listen, answered as JSON text over the bus.
//
//   {"apps": {APP: {"registered": true|false, "registeredAt": TIME,
//                   "next": {"title": …, "subtitle": …, "artwork": {"bytes": N, "width": W,
//                            "height": H, "file": PATH}} | null,
//                   "nextAt": TIME, "lastAt": TIME, "secondsAgo": S}},
//    "appsLeftOut": N}
//
// "next" is null when the app said nothing is next, and missing (with "nextAt") before
// its first next-track message; a track entry the app left out is missing too. TIME is
// UTC, ISO 8601 to the millisecond; "secondsAgo" counts from "lastAt" to the answer.
// Strings are written as json_text.h writes them, so ids that differ in bytes that are
// not UTF-8 stay apart.
//
// Any bus client can add apps: the book keeps at most `capacity` of them, forgetting the
// one silent longest. An answer is at most `answerLimit` bytes, which a bus daemon takes
// in one message; when every app would not fit, the ones heard from last are kept and
// "appsLeftOut" (present only then) counts the others.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <string>

#include "desktop/sink/received.h"

namespace ctl {

class StatusBook final : public MessageSink {
public:
  static constexpr std::size_t kCapacity = 20'000;
  // Well under the 32 MiB that dbus-daemon takes by default.
  static constexpr std::size_t kAnswerLimit = 16 << 20;

  explicit StatusBook(std::size_t capacity = kCapacity, std::size_t answerLimit = kAnswerLimit)
      : capacity_(capacity), answerLimit_(answerLimit) {}

  void received(const Received& message) override;
  void notUnderstood(const NotUnderstood&) override {}

  std::string json(std::chrono::system_clock::time_point now) const;

private:
  using Time = std::chrono::system_clock::time_point;
  struct AppStatus;
  using Apps = std::map<std::string, AppStatus>;
  // An app's id and what it last said are written as JSON when they arrive, once, so that
  // an answer costs a copy of what fits: asked again and again, a listener holding
  // megabytes of titles would otherwise escape them all on every ask. Times are written
  // when they happen too.
  struct AppStatus {
    std::string idJson;
    std::optional<std::string> registeredAt;
    std::optional<std::string> nextJson;  // a track's object, or null when nothing is next
    std::optional<std::string> nextAt;
    Time lastAt;
    std::string lastAtText;
    std::list<Apps::iterator>::iterator bySilence;
  };

  AppStatus& heardFrom(const std::string& app);
  std::string entry(const AppStatus& app, Time now) const;

  std::size_t capacity_;
  std::size_t answerLimit_;
  Apps apps_;
  std::list<Apps::iterator> bySilence_;  // the one silent longest first
};

}  // namespace ctl
