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
// file or the next, never a short or empty one. They are written on a thread of their
// own (overlay_writer.h), each app's latest state winning, so a message's files hold it
// or a newer one soon after its line, not when it is printed. Which files a listener
// wrote is kept in DIR/.pelquin-written, so that a listener started again replaces its
// predecessor's; a file no listener wrote, or one changed since, is left alone and said
// once a run. DIR is followed by its name (common/followed_folder.h). Only an app id the
// bundle-identifier rule accepts names files; at most kMaxOverlayApps apps have them,
// the one announced longest ago giving way to a new one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "desktop/overlay/overlay_writer.h"
#include "desktop/sink/failure_report.h"
#include "desktop/sink/received.h"
#include "desktop/state/recent_apps.h"

namespace ctl {

// How many apps have overlay files (and a place in the page's state) at once.
inline constexpr std::size_t kMaxOverlayApps = 64;

class OverlayFiles final : public MessageSink {
public:
  // Makes `dir` when missing, opens it and proves it writable; throws ToolError saying
  // why it cannot. With `onlyApp` (listen --app), only that app has files, and no other
  // id, made up by any client, can take its place.
  OverlayFiles(const std::string& dir, std::string nothingNext, std::optional<std::string> onlyApp = {});

  // A registration gives a new app its files (nothing is next yet); an announcement
  // replaces them. An app id that may name no file is said at most once a minute.
  void received(const Received& message) override;
  void notUnderstood(const NotUnderstood&) override {}

private:
  struct Empty {};
  // Removes the files of an app that gives way to `newcomer`.
  void forget(const std::string& app, const std::string& newcomer);
  OverlayFileSet filesOf(const std::string& app, const Received* announcement) const;

  std::string dir_;
  std::string nothingNext_;
  std::optional<std::string> onlyApp_;
  std::string blankCover_;
  FailureReport badIds_;
  OverlayWriter writer_;
  // A known app's registration leaves it where it is: its files are there already.
  RecentApps<Empty> apps_;
};

}  // namespace ctl
