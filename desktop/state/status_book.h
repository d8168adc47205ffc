// What the running listener last received from each app, for pelquinctl status and the
// page's /status.json: kept as one more sink of listen, read as JSON text.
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
// Any bus client can add apps: the book keeps at most `apps` of them and `bytes` of their
// entries, forgetting the one silent longest. Each reader has a limit of its own (what a
// bus daemon takes in one message, what the page serves): when every app would not fit,
// the ones heard from last are shown and "appsLeftOut" (present only then) counts the
// others. An entry larger than kEntryLimit, which no reader shows, is not kept, only
// counted.
//
// Locking: one mutex; received() on the listener's loop, rendering() from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/sink/received.h"
#include "desktop/state/recent_apps.h"
#include "desktop/state/status_rendering.h"

namespace ctl {

class StatusBook final : public MessageSink {
public:
  struct Limits {
    std::size_t apps = 20'000;
    std::size_t bytes = 48u << 20;
  };
  // Well under the 32 MiB that dbus-daemon takes by default.
  static constexpr std::size_t kAnswerLimit = 16u << 20;
  static constexpr std::size_t kEntryLimit = kAnswerLimit;

  StatusBook() : StatusBook(Limits{}) {}
  explicit StatusBook(Limits limits) : apps_({limits.apps, limits.bytes, Registrations::kMove}) {}

  void received(const Received& message) override;
  void notUnderstood(const NotUnderstood&) override {}

  // The book as a reader of at most `limit` bytes shows it, `app`'s entry alone when
  // given: made once after each change, shared until the next.
  std::shared_ptr<const StatusRendering> rendering(std::size_t limit = kAnswerLimit,
                                                   const std::optional<std::string>& app = {}) const;
  std::string json(std::chrono::system_clock::time_point now, std::size_t limit = kAnswerLimit) const {
    return rendering(limit)->text(now);
  }

private:
  using Time = std::chrono::system_clock::time_point;
  // An app's id and what it last said are written as JSON when they arrive, once, so
  // that an answer costs a copy of what fits, or less. Times are written when they
  // happen too.
  struct AppStatus {
    std::shared_ptr<const std::string> entry;  // "ID":{…,"lastAt":"TIME"; null when too large
    std::size_t nextFrom = 0, nextTo = 0;      // its ,"next":…,"nextAt":"TIME" part
    std::optional<std::string> registeredAt;
    Time lastAt;
    bool tooLarge = false;  // its last track made an entry above kEntryLimit
  };
  // What an app costs beside its entry's text, for the byte bound.
  static constexpr std::size_t kAppOverhead = 256;
  struct Cached {
    std::size_t limit;
    std::optional<std::string> app;
    std::shared_ptr<const StatusRendering> rendering;
  };

  std::shared_ptr<const StatusRendering> render_nolock(std::size_t limit,
                                                       const std::optional<std::string>& app) const;

  mutable std::mutex mutex_;  // guards apps_ and cache_
  RecentApps<AppStatus> apps_;
  mutable std::vector<Cached> cache_;  // cleared on every change
};

}  // namespace ctl
