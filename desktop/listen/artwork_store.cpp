/*
 * Saves a message's buffers as files in one folder and writes each path back into its buffer, so
 * that later sinks can name it. Before saving, the folder is checked once per message, since its
 * name may have come to mean another folder or none. Failures after construction go to a callback
 * as one line each and do not stop the message.
 */
#include "desktop/listen/artwork_store.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/shared/command_line.h"
#include "desktop/sink/listen_warning.h"

namespace ctl {

namespace {

// Runs of other bytes become one dash, and dashes at either end are dropped: "Hello, World!" gives
// "Hello-World". The result is at most 40 characters with no slash or dot, and a title with no
// ASCII letter or digit gives "artwork".
std::string slug(std::string_view title) {
  std::string out;
  for (char c : title) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain)
      out += c;
    else if (!out.empty() && out.back() != '-')
      out += '-';
    if (out.size() >= 40) break;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "artwork" : out;
}

sim::FollowedFolder openFolder(const std::filesystem::path& dir) {
  auto [folder, why] = sim::FollowedFolder::open(dir.string());
  if (!folder) throw ToolError("--artwork-dir " + dir.string() + " " + why);
  return std::move(*folder);
}

// Another listener's covers may already hold a name (sequences start again at 001): the
// next free one is taken, never one that is held.
constexpr int kNameAttempts = 100;

}  // namespace

// dir_ is declared before folder_, so it already holds the path when openFolder reads it.
ArtworkStore::ArtworkStore(std::filesystem::path dir) : dir_(std::move(dir)), folder_(openFolder(dir_)) {}

void ArtworkStore::prepare(Received& message) {
  std::string title = message.next ? message.next->title.value_or("") : "";
  save(message.sequence, title, message.buffers, listenWarning);
}

bool ArtworkStore::followFolder(int sequence, const std::function<void(const std::string&)>& onFailure) {
  auto [change, why] = folder_.follow();
  // A reopened folder is reported through the same callback, yet saving goes on; only a lost one
  // returns false.
  if (change == sim::FollowedFolder::Change::reopened)
    onFailure("--artwork-dir " + dir_.string() + " " + why + ": covers are saved there");
  if (change != sim::FollowedFolder::Change::lost) return true;
  onFailure("cannot save the artwork of message " + std::to_string(sequence) + ": --artwork-dir " +
            dir_.string() + " " + why);
  return false;
}

void ArtworkStore::save(int sequence, std::string_view title, std::vector<Buffer>& buffers,
                        const std::function<void(const std::string&)>& onFailure) {
  if (buffers.empty() || !followFolder(sequence, onFailure)) return;
  int index = 0;
  for (Buffer& buffer : buffers) {
    std::array<char, 16> number;
    std::snprintf(number.data(), number.size(), "%03d-", sequence);
    std::string name = number.data() + slug(title);
    // Counts the message's buffers, failed ones too: the second PNG of message 7 is
    // "007-Hello-World-2.png".
    if (++index > 1) name.append("-").append(std::to_string(index));
    std::string_view extension = buffer.png ? ".png" : ".bin";
    std::string_view bytes(reinterpret_cast<const char*>(buffer.data.data()), buffer.data.size());
    std::string saved = name + std::string(extension);
    // Starts as EEXIST to enter the loop, which goes on only while the name is held. The second
    // try is "007-Hello-World~2.png"; any other error ends it at once, and after 100 held names
    // EEXIST itself is reported.
    int why = EEXIST;
    for (int attempt = 1; attempt <= kNameAttempts && why == EEXIST; ++attempt) {
      if (attempt > 1) saved = name + "~" + std::to_string(attempt) + std::string(extension);
      why = folder_.folder().createNew(saved, bytes);
    }
    if (why == 0) {
      buffer.file = (dir_ / saved).string();
      continue;
    }
    onFailure("cannot save the artwork of message " + std::to_string(sequence) + " as " +
              (dir_ / saved).string() + ": " + std::strerror(why));
  }
}

}  // namespace ctl
