// The thread that writes --write-dir's files, so that no sender waits on the disk: each
// app's files are a pending state where the latest wins, and the apps with one are
// written in turn. A flood for one app costs one write of its files at a time, and any
// other app's newest state is on disk within one write of each app's files ahead of it
// (at most kMaxOverlayApps of them) after it was put.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/followed_folder.h"
#include "desktop/sink/failure_report.h"

namespace ctl {

// What an app's four files hold, the cover first and the JSON last: they are written in
// this order, so that a reader that follows the JSON finds the files it describes. The
// JSON is made on the writer's thread, from the set it is in, and only for the state
// that is written: a flood costs the bus's thread no more than a copy of its strings.
struct OverlayFileSet;

// A JSON file's text in pieces: some of its own, some views of the set's strings.
struct JsonPieces {
  std::list<std::string> owned;  // a list: a piece's view stays where it points
  std::vector<std::string_view> pieces;
};

// The strings are views into what `holds` keeps alive (the message's payload: a title of
// megabytes is not copied) or into the files' owner, which outlives the writer.
struct OverlayFileSet {
  std::shared_ptr<const void> holds;
  std::size_t heldBytes = 0;  // what `holds` keeps alive
  std::string_view png, artist, title;
  std::function<JsonPieces(const OverlayFileSet&)> json;
};

class OverlayWriter {
public:
  explicit OverlayWriter(sim::FollowedFolder folder);
  // Writes what is still pending for up to kLastWrites, then stops.
  ~OverlayWriter();
  OverlayWriter(const OverlayWriter&) = delete;
  OverlayWriter& operator=(const OverlayWriter&) = delete;

  static constexpr std::chrono::milliseconds kLastWrites{500};
  static constexpr std::size_t kKeptToRewrite = 64 * 1024;
  // What the pending states may hold at once; past it, put() waits for the writer, so
  // the bus's thread waits at most as long as writing this much takes, and a message of
  // megabytes waits for the one before it to be written: one such is pending at a time.
  static constexpr std::size_t kPendingBytes = 16 << 20;

  // `app`'s files are to hold `files`, replacing what was pending for it; waits while the
  // pending states hold kPendingBytes. Any thread.
  void put(const std::string& app, OverlayFileSet files);
  // `app`'s files are to go. Any thread.
  void remove(const std::string& app);

private:
  using Pending = std::shared_ptr<const OverlayFileSet>;  // null: remove the app's files

  void run();
  // Locking: mutex_. `app`'s pending state is `files` now, its bytes counted.
  void pending_nolock(const std::string& app, Pending files);
  // Locking: none; on the writer thread only, as is everything below the mutex's fields.
  void write(const std::string& app, const Pending& files);
  void replace(const std::string& name, sim::FilePieces bytes);
  // Follows the folder's name before a write; when it names a new folder, every app's
  // files are written there again.
  void followFolder();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;            // the pending states hold less than before
  std::size_t pendingBytes_ = 0;            // Locking: mutex_
  std::map<std::string, Pending> pending_;  // Locking: mutex_
  std::deque<std::string> turns_;           // Locking: mutex_; each app of pending_ once
  bool stopping_ = false;                   // Locking: mutex_

  sim::FollowedFolder folder_;
  // Each app's files as last written, kept to write them again into a folder made anew
  // while they are small (kKeptToRewrite): an app whose files are larger (a title of
  // megabytes) is not held for that, and has files again with its next message.
  std::map<std::string, Pending> written_;
  std::set<std::string> refused_;  // the names left alone, said once
  FailureReport failures_;
  std::thread thread_;
};

}  // namespace ctl
