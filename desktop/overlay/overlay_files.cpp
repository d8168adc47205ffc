#include "desktop/overlay/overlay_files.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "desktop/overlay/overlay_cover.h"
#include "desktop/shared/bundle_identifier.h"
#include "desktop/shared/command_line.h"
#include "desktop/sink/listen_warning.h"
#include "desktop/text/json_text.h"
#include "desktop/text/terminal_text.h"
#include "desktop/text/utf8.h"
#include "platform/uikit/image.h"

namespace ctl {

namespace {

// In DIR, beside the files: which of them a listener wrote (common/written_ledger.h).
constexpr const char* kLedger = ".pelquin-written";

sim::Folder openFolder(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) throw ToolError("cannot create --write-dir " + dir + ": " + error.message());
  auto [folder, why] = sim::Folder::open(dir, kLedger);
  if (!folder) throw ToolError("cannot open --write-dir " + dir + ": " + std::strerror(why));
  return std::move(*folder);
}

std::string blankCover() {
  std::vector<std::uint8_t> clear(std::size_t{kCoverSide} * kCoverSide * 4, 0);
  auto png = UIImagePNGRepresentation(UIImage::make(kCoverSide, kCoverSide, std::move(clear)).get());
  if (!png) throw ToolError("cannot draw the blank cover");
  auto bytes = png->bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void pauseWritesForFaultTests() {
  const char* micros = std::getenv("PELQUIN_FAULT_WRITE_PAUSE_US");
  if (micros && std::atol(micros) > 0) sim::setWritePause(std::chrono::microseconds(std::atol(micros)));
}

// `text` as a JSON string at the end of `out`, escaped a piece at a time, each piece
// ending before a character's first byte: a title of tens of megabytes is held once here,
// not once escaped and once more in the document.
void appendJsonString(std::string& out, std::string_view text) {
  constexpr std::size_t kPiece = 64 * 1024;
  out += '"';
  while (!text.empty()) {
    std::size_t n = text.size() <= kPiece ? text.size() : cutBefore(text, kPiece);
    if (n == 0) n = characterLength(text);
    std::string piece = jsonString(text.substr(0, n));
    out.append(piece, 1, piece.size() - 2);
    text.remove_prefix(n);
  }
  out += '"';
}

std::string announcementJson(const std::string& app, const Received* announcement) {
  const Track* track = announcement && announcement->next ? &*announcement->next : nullptr;
  std::string text;
  if (track)
    text.reserve(256 + 6 * app.size() + (track->title ? track->title->size() : 0) +
                 (track->subtitle ? track->subtitle->size() : 0));
  text.append("{\"app\":").append(jsonString(app));
  text.append(",\"sequence\":").append(std::to_string(announcement ? announcement->sequence : 0));
  text.append(",\"nothingNext\":").append(track ? "false" : "true");
  if (track && track->title) appendJsonString(text.append(",\"title\":"), *track->title);
  if (track && track->subtitle) appendJsonString(text.append(",\"subtitle\":"), *track->subtitle);
  if (const Buffer* artwork = track ? announcement->artwork() : nullptr) {
    text.append(",\"artwork\":{\"bytes\":").append(std::to_string(artwork->bytes));
    if (artwork->png)
      text.append(",\"width\":")
          .append(std::to_string(artwork->png->first))
          .append(",\"height\":")
          .append(std::to_string(artwork->png->second));
    text += '}';
  }
  text.append("}\n");
  return text;
}

}  // namespace

OverlayFiles::OverlayFiles(const std::string& dir, std::string nothingNext,
                           std::optional<std::string> onlyApp)
    : folder_(openFolder(dir)),
      dir_(dir),
      nothingNext_(std::move(nothingNext)),
      onlyApp_(std::move(onlyApp)),
      blankCover_(blankCover()),
      apps_({kMaxOverlayApps, std::numeric_limits<std::size_t>::max(), Registrations::kAdmitOnly},
            [this](const std::string& app, Empty&, const std::string& newcomer) { forget(app, newcomer); }) {
  pauseWritesForFaultTests();
}

void OverlayFiles::received(const Received& message) {
  if (onlyApp_ && message.app != *onlyApp_) return;
  if (!sim::isBundleIdentifier(message.app)) {
    listenWarning("app id " + quotedText(message.app) + " is no bundle identifier: it gets no files in " +
                  word(dir_));
    return;
  }
  bool added = apps_.heard(message.app, message.registration).added;
  if (message.registration && !added) return;
  write(message.app, message.registration ? nullptr : &message);
}

void OverlayFiles::forget(const std::string& app, const std::string& newcomer) {
  for (const char* suffix : {".json", ".title.txt", ".artist.txt", ".png"}) folder_.removeOwn(app + suffix);
  listenWarning("more than " + std::to_string(kMaxOverlayApps) + " apps: the files of " + app + " in " +
                word(dir_) + " are removed for " + newcomer);
}

// The cover first and the JSON last, so that a reader that follows the JSON finds the
// files it describes already in place.
void OverlayFiles::write(const std::string& app, const Received* announcement) {
  const Track* track = announcement && announcement->next ? &*announcement->next : nullptr;
  std::string_view cover = blankCover_;
  if (const Buffer* artwork = track ? passedCover(*announcement) : nullptr) {
    auto bytes = artwork->data;
    cover = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  replace(app + ".png", cover);
  // In place: a title may be tens of megabytes.
  auto text = [](const std::optional<std::string>& field) {
    return field ? std::string_view(*field) : std::string_view();
  };
  replace(app + ".artist.txt", track ? text(track->subtitle) : std::string_view());
  replace(app + ".title.txt", track ? text(track->title) : std::string_view(nothingNext_));
  replace(app + ".json", announcementJson(app, announcement));
}

// Someone else's file stays there message after message: it is said once.
void OverlayFiles::replace(const std::string& name, std::string_view bytes) {
  int why = folder_.replaceOwn(name, bytes);
  if (why == 0 || (why == EEXIST && !refused_.insert(name).second)) return;
  listenWarning("cannot write " + word(dir_ + "/" + name) + ": " +
                (why == EEXIST ? "a file no listener wrote is there, or one changed since (it is left alone)"
                               : std::strerror(why)));
}

}  // namespace ctl
