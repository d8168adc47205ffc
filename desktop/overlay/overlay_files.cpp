/*
 * Turns each message the listener hears into the contents of one app's four overlay files and
 * hands them to the writer thread, touching no app file itself. received() filters by app id,
 * records the app in apps_, has filesOf() gather the strings and passes the set to writer_.put().
 * An app that gives way is dropped through forget(), which queues a removal with the same writer.
 * The sets hold views rather than copies, so the payload or this object's own strings must stay
 * alive until the writer is done with them. The JSON is made last, by a function that the writer
 * calls with the finished set.
 */
#include "desktop/overlay/overlay_files.h"

#include <limits>
#include <list>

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

sim::FollowedFolder openFolder(const std::string& dir) {
  auto [folder, why] = sim::FollowedFolder::open(dir, kLedger);
  if (!folder) throw ToolError("--write-dir " + dir + " " + why);
  return std::move(*folder);
}

// Fully transparent pixels, 60 * 60 * 4 = 14400 zero bytes, encoded once at start. The string is
// built from pointer and length because a PNG has zero bytes within it.
std::string blankCover() {
  std::vector<std::uint8_t> clear(std::size_t{kCoverSide} * kCoverSide * 4, 0);
  auto png = UIImagePNGRepresentation(UIImage::make(kCoverSide, kCoverSide, std::move(clear)).get());
  if (!png) throw ToolError("cannot draw the blank cover");
  auto bytes = png->bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// `text` as the inside of a JSON string: `text` itself when nothing in it needs an
// escape, so that a title of tens of megabytes is written from where it is and not held
// twice; else its escaped copy, kept in `owned`. Escaped a piece at a time, each piece
// ending before a character's first byte.
std::string_view jsonContent(std::string_view text, std::list<std::string>& owned) {
  // With 150000 ASCII bytes the pieces are 65536, 65536 and 18928 long. If the only quote is at
  // byte 70000, the first piece comes back unchanged; the second differs, so `escaped` starts with
  // the 65536 bytes already passed and then takes the second and third pieces. Empty text skips
  // the loop and is returned as it is.
  constexpr std::size_t kPiece = 64 * 1024;
  std::string escaped;
  bool plain = true;
  for (std::string_view rest = text; !rest.empty();) {
    std::size_t n = rest.size() <= kPiece ? rest.size() : cutBefore(rest, kPiece);
    // A cut of 0 bytes would never shorten `rest`, and the loop would not end; one whole character
    // goes in instead, even if that makes the piece longer than kPiece.
    if (n == 0) n = characterLength(rest);
    std::string piece = jsonString(rest.substr(0, n));
    // jsonString() adds the surrounding quotes, which the caller writes itself, so they are left
    // off before comparing and appending.
    std::string_view inside(piece.data() + 1, piece.size() - 2);
    if (plain && inside != rest.substr(0, n)) {
      plain = false;
      escaped.assign(text.substr(0, text.size() - rest.size()));
    }
    if (!plain) escaped.append(inside);
    rest.remove_prefix(n);
  }
  return plain ? text : std::string_view(owned.emplace_back(std::move(escaped)));
}

// What a payload holds, roughly in bytes: what a pending state that keeps it alive costs.
std::size_t bytesOf(const Value& value) {
  // Each nested value counts its own sizeof(Value) plus its text, data or keys: a map holding only
  // "title": "abc" comes to 2 * sizeof(Value) + 5 + 3.
  std::size_t bytes = sizeof(Value);
  if (const auto* text = value.as<std::string>()) bytes += text->size();
  if (const auto* data = value.as<Bytes>()) bytes += data->size();
  if (const auto* entries = value.as<Entries>())
    for (const auto& [key, entry] : *entries) bytes += key.size() + bytesOf(entry);
  if (const auto* items = value.as<Items>())
    for (const auto& item : *items) bytes += bytesOf(item);
  return bytes;
}

// What APP.json says beyond the text files' strings, which it takes from them, kept
// apart from the message so that it is made later, on the writer's thread.
struct Announcement {
  std::string app;
  int sequence = 0;
  bool nothingNext = true;
  bool hasTitle = false, hasSubtitle = false;
  std::optional<std::size_t> artworkBytes;
  std::optional<std::pair<int, int>> artworkSize;

  // `text` is the owned string being filled. It becomes a piece only once it is complete, since a
  // later append could move its characters away from the view. For app a.b, sequence 3 and title
  // Hi the pieces are {"app":"a.b","sequence":3,"nothingNext":false,"title":" then Hi then the
  // closing quote, brace and newline.
  JsonPieces json(const OverlayFileSet& files) const {
    JsonPieces json;
    std::string* text = &json.owned.emplace_back();
    auto string = [&](const char* key, std::string_view value) {
      text->append(",\"").append(key).append("\":\"");
      json.pieces.push_back(*text);
      json.pieces.push_back(jsonContent(value, json.owned));
      text = &json.owned.emplace_back("\"");
    };
    text->append("{\"app\":").append(jsonString(app));
    text->append(",\"sequence\":").append(std::to_string(sequence));
    text->append(",\"nothingNext\":").append(nothingNext ? "true" : "false");
    // The flags, not the strings, decide: a title given as empty is written as "", a missing one
    // is left out, and the nothing-next text that files.title holds while nothing is next stays
    // out of the JSON.
    if (hasTitle) string("title", files.title);
    if (hasSubtitle) string("subtitle", files.artist);
    if (artworkBytes) {
      text->append(",\"artwork\":{\"bytes\":").append(std::to_string(*artworkBytes));
      if (artworkSize)
        text->append(",\"width\":")
            .append(std::to_string(artworkSize->first))
            .append(",\"height\":")
            .append(std::to_string(artworkSize->second));
      *text += '}';
    }
    text->append("}\n");
    json.pieces.push_back(*text);
    return json;
  }
};

}  // namespace

// Members are made in the order the class declares them and destroyed in reverse. nothingNext_ and
// blankCover_ come before writer_, whose destructor joins its thread, so the views it writes from
// stay valid to its last write. Keep that order.
OverlayFiles::OverlayFiles(const std::string& dir, std::string nothingNext,
                           std::optional<std::string> onlyApp)
    : dir_(dir),
      nothingNext_(std::move(nothingNext)),
      onlyApp_(std::move(onlyApp)),
      blankCover_(blankCover()),
      badIds_("--write-dir " + word(dir)),
      writer_(openFolder(dir)),
      apps_({kMaxOverlayApps, std::numeric_limits<std::size_t>::max(), Registrations::kAdmitOnly},
            [this](const std::string& app, Empty&, const std::string& newcomer) { forget(app, newcomer); }) {}

void OverlayFiles::received(const Received& message) {
  if (onlyApp_ && message.app != *onlyApp_) return;
  // The id becomes the start of the file names, so it is checked before it is remembered or
  // written. With onlyApp_ set, other apps' ids have already been passed over without a report.
  if (!sim::isBundleIdentifier(message.app)) {
    badIds_("an app id that is no bundle identifier gets no files", "the first " + quotedText(message.app));
    return;
  }
  // A registration has no next track. Writing one for an app already known would replace its
  // current title with the nothing-next text, so only a newly added app goes on.
  bool added = apps_.heard(message.app, message.registration).added;
  if (message.registration && !added) return;
  writer_.put(message.app, filesOf(message.app, message.registration ? nullptr : &message));
}

void OverlayFiles::forget(const std::string& app, const std::string& newcomer) {
  writer_.remove(app);
  listenWarning("more than " + std::to_string(kMaxOverlayApps) + " apps: the files of " + app + " in " +
                word(dir_) + " are removed for " + newcomer);
}

// `announcement` is null for a registration, which gives sequence 0 and the same files as an
// announcement with nothing next: blank cover, empty artist, nothing-next text.
OverlayFileSet OverlayFiles::filesOf(const std::string& app, const Received* announcement) const {
  const Track* track = announcement && announcement->next ? &*announcement->next : nullptr;
  Announcement said;
  said.app = app, said.sequence = announcement ? announcement->sequence : 0;
  said.nothingNext = track == nullptr;
  // These defaults point into this object's members, so they hold no payload and count 0 bytes
  // towards the writer's limit.
  OverlayFileSet files{nullptr, 0, blankCover_, "", nothingNext_, {}};
  if (track) {
    // The payload's own strings, which the track's are copies of.
    const Value* metadata = announcement->userInfo->find("metadata");
    // A key that is missing or is not a string gives an empty view, hence an empty text file. The
    // view points into the payload and not into `track`.
    auto text = [&](const char* key) {
      const Value* value = metadata ? metadata->find(key) : nullptr;
      const auto* held = value ? value->as<std::string>() : nullptr;
      return held ? std::string_view(*held) : std::string_view();
    };
    // Sharing the payload is what keeps the views below valid after the message is gone; its size
    // is what put() counts against kPendingBytes.
    files.holds = announcement->userInfo, files.heldBytes = bytesOf(*announcement->userInfo);
    said.hasTitle = track->title.has_value(), said.hasSubtitle = track->subtitle.has_value();
    files.artist = text("subtitle"), files.title = text("title");
    // The JSON tells of the artwork as it was sent, even when passedCover() refuses it and the PNG
    // file stays the blank one.
    if (const Buffer* artwork = announcement->artwork())
      said.artworkBytes = artwork->bytes, said.artworkSize = artwork->png;
    if (const Buffer* cover = passedCover(*announcement))
      files.png = {reinterpret_cast<const char*>(cover->data.data()), cover->data.size()};
  }
  // The set is a parameter and not captured, because put() moves `files` elsewhere; only `said`
  // travels with the function.
  files.json = [said = std::move(said)](const OverlayFileSet& made) { return said.json(made); };
  return files;
}

}  // namespace ctl
