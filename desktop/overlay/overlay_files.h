// listen --write-dir DIR: what a stream overlay reads as text and image sources, kept per
// app in four files that never blank:
//
//   DIR/APP.title.txt    the next title; the nothing-next text while nothing is next
//   DIR/APP.artist.txt   its album artist (empty while nothing is next or none is given)
//   DIR/APP.json         the announcement: {"app", "sequence", "at", "nothingNext",
//                        "title", "subtitle", "artwork": {"bytes", "width", "height"}}
//   DIR/APP.png          its cover; a transparent 60x60 PNG when it has none
//
// Every file is replaced whole (sim::Folder::replaceOwn): a reader sees the previous
// file or the next, never a short or empty one. Which files a listener wrote is kept in
// DIR/.pelquin-written, so that a listener started again replaces its predecessor's; a
// file no listener wrote, or one changed since, is left alone and said once a run.
// Only an app id the bundle-identifier rule accepts names files; at most
// kMaxOverlayApps apps have them, the one announced longest ago giving way to a new one.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "common/safe_file.h"
#include "desktop/sink/received.h"
#include "desktop/state/recent_apps.h"

namespace ctl {

// How many apps have overlay files (and a place in the page's state) at once.
inline constexpr std::size_t kMaxOverlayApps = 64;

class OverlayFiles final : public MessageSink {
public:
  // Makes `dir` when missing and opens it; throws ToolError saying why it cannot. With
  // `onlyApp` (listen --app), only that app has files, and no other id, made up by any
  // client, can take its place.
  // PELQUIN_FAULT_WRITE_PAUSE_US, for fault tests, pauses inside every write.
  OverlayFiles(const std::string& dir, std::string nothingNext, std::optional<std::string> onlyApp = {});

  // A registration gives a new app its files (nothing is next yet); an announcement
  // replaces them. Failures are one line each on standard error.
  void received(const Received& message) override;
  void notUnderstood(const NotUnderstood&) override {}

private:
  struct Empty {};
  // Removes the files of an app that gives way to `newcomer`.
  void forget(const std::string& app, const std::string& newcomer);
  void write(const std::string& app, const Received* announcement);
  void replace(const std::string& name, std::string_view bytes);

  sim::Folder folder_;
  std::string dir_;
  std::string nothingNext_;
  std::optional<std::string> onlyApp_;
  std::string blankCover_;
  // A known app's registration leaves it where it is: its files are there already.
  RecentApps<Empty> apps_;
  std::set<std::string> refused_;  // the names left alone, said once
};

}  // namespace ctl
