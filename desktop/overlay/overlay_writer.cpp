/*
 * Writes the overlay files on one thread, from a map of pending states and a queue of the apps
 * whose turn it is. put() and remove() change both under mutex_ and wake run(), which takes one
 * app at a time and does its disk work with the mutex released. Bytes held by pending states are
 * counted until their write ends, which is what makes put() wait.
 */
#include "desktop/overlay/overlay_writer.h"

#include <cerrno>
#include <cstring>

#include "desktop/sink/listen_warning.h"
#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

// write() uses these by index, so their order and its calls must change together.
constexpr const char* kSuffixes[] = {".png", ".artist.txt", ".title.txt", ".json"};

}  // namespace

// thread_ is the last member, so all that run() uses exists before it starts.
OverlayWriter::OverlayWriter(sim::FollowedFolder folder)
    : folder_(std::move(folder)),
      failures_("--write-dir " + word(folder_.dir())),
      thread_([this] { run(); }) {}

OverlayWriter::~OverlayWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void OverlayWriter::put(const std::string& app, OverlayFileSet files) {
  std::size_t bytes = files.heldBytes;
  auto next = std::make_shared<const OverlayFileSet>(std::move(files));
  {
    std::unique_lock lock(mutex_);
    // A set larger than the limit could never fit, so it may enter once nothing else is counted:
    // 20 MiB waits for 0, while 5 MiB joins 10 MiB at once.
    room_.wait(lock, [&] { return pendingBytes_ == 0 || pendingBytes_ + bytes <= kPendingBytes; });
    pendingBytes_ += bytes;
    pending_nolock(app, std::move(next));
  }
  wake_.notify_one();
}

void OverlayWriter::remove(const std::string& app) {
  {
    std::lock_guard lock(mutex_);
    pending_nolock(app, nullptr);
  }
  wake_.notify_one();
}

// An app already waiting keeps its turn and only its state changes. The caller has added the new
// bytes: replacing 3 with 5 goes from 3 to 8, then back to 5.
void OverlayWriter::pending_nolock(const std::string& app, Pending files) {
  auto [it, added] = pending_.try_emplace(app, nullptr);
  if (it->second) pendingBytes_ -= it->second->heldBytes;
  it->second = std::move(files);
  if (added) turns_.push_back(app);
}

void OverlayWriter::run() {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
    // Set once, when stopping is first seen, and checked between apps: a write under way is
    // finished even past it.
    if (stopping_ && !deadline) deadline = std::chrono::steady_clock::now() + kLastWrites;
    if (turns_.empty() || (deadline && std::chrono::steady_clock::now() > *deadline)) break;
    // Before an app is taken: a folder made anew gets every app's latest files, and the
    // app about to be written must not then be written again with an older state.
    lock.unlock();
    followFolder();
    lock.lock();
    // Still there after the unlocked stretch, since no other thread takes turns out.
    std::string app = std::move(turns_.front());
    turns_.pop_front();
    // Taken out before writing, so that a put() meanwhile makes a new entry with a turn of its
    // own.
    Pending files = std::move(pending_.at(app));
    pending_.erase(app);
    lock.unlock();
    write(app, files);
    lock.lock();
    if (files) pendingBytes_ -= files->heldBytes;
    room_.notify_all();
  }
  if (!turns_.empty())
    listenWarning("stopped with the files of " + std::to_string(turns_.size()) + " apps in " +
                  word(folder_.dir()) + " not yet written");
}

void OverlayWriter::followFolder() {
  auto [change, why] = folder_.follow();
  if (change == sim::FollowedFolder::Change::same) return;
  if (change == sim::FollowedFolder::Change::lost) {
    failures_("it " + why + "; its files wait until it can be written");
    return;
  }
  listenWarning("--write-dir " + word(folder_.dir()) + " " + why + ": every app's files are written there");
  std::lock_guard lock(mutex_);
  // A newer pending state wins over the one written before. The limit is not waited for here, as
  // this thread is the one that makes room.
  for (const auto& [app, files] : written_)
    if (pending_.try_emplace(app, files).second) turns_.push_back(app), pendingBytes_ += files->heldBytes;
}

void OverlayWriter::write(const std::string& app, const Pending& files) {
  if (!files) {
    for (const char* suffix : kSuffixes) folder_.folder().removeOwn(app + suffix);
    written_.erase(app);
    return;
  }
  // A larger set also drops the older one kept, which would otherwise bring back outdated files in
  // a new folder.
  if (files->heldBytes <= kKeptToRewrite)
    written_[app] = files;
  else
    written_.erase(app);
  replace(app + kSuffixes[0], {&files->png, 1});
  replace(app + kSuffixes[1], {&files->artist, 1});
  replace(app + kSuffixes[2], {&files->title, 1});
  // The temporary JsonPieces lives until replace() returns, and with it the strings its pieces
  // view.
  replace(app + kSuffixes[3], files->json(*files).pieces);
}

// Someone else's file stays there message after message: it is said once. A folder that
// fails every write is said at most once a minute for each cause.
void OverlayWriter::replace(const std::string& name, sim::FilePieces bytes) {
  sim::Folder& folder = folder_.folder();
  int why = folder.replaceOwn(name, bytes);
  if (why == 0) return;
  if (why == EEXIST && folder.failedName() == name) {
    if (refused_.insert(name).second)
      listenWarning("cannot write " + word(folder_.dir() + "/" + name) +
                    ": a file no listener wrote is there, or one changed since (it is left alone)");
    return;
  }
  // One wording for all app files lets the same cause count as one failure, whichever file met it.
  std::string what = folder.failedName() == name ? "its files" : word(folder.failedName());
  failures_("cannot write " + what + ": " + std::strerror(why));
}

}  // namespace ctl
