/*
 * Writes each app's entry as JSON text when its message arrives, and puts answers together from
 * those ready texts. received() makes the message's part before it takes the mutex, joins it with
 * what the app's earlier entry still says, and reports the new size, which may push other apps
 * out. rendering() hands out a kept reading or has render_nolock() choose the entries that fit.
 * Entries are shared strings that never change, so a reading already handed out outlives later
 * changes to the book.
 */
#include "desktop/state/status_book.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "desktop/text/json_bytes.h"
#include "desktop/text/json_text.h"

namespace ctl {

namespace {

std::string isoTime(std::chrono::system_clock::time_point at) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // 1234 ms gives second 1 here and ".234Z" below, as strftime has no field for milliseconds.
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 40> text;
  std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text.data() + n, text.size() - n, ".%03dZ", static_cast<int>(millis % 1000));
  return text.data();
}

// Written field by field, as D-Bus takes it in a string: noncharacters escaped too.
std::string trackJson(const std::optional<std::string>& title, const std::optional<std::string>& subtitle,
                      const std::optional<Buffer>& artwork) {
  std::string text = "{";
  auto add = [&text](std::string_view key, const std::string& value) {
    // A text longer than its opening brace already has a member, so a comma goes first. The value
    // must be complete JSON, quotes included.
    text.append(text.size() > 1 ? ",\"" : "\"").append(key).append("\":").append(value);
  };
  if (title) add("title", escapeNoncharacters(jsonString(*title)));
  if (subtitle) add("subtitle", escapeNoncharacters(jsonString(*subtitle)));
  if (artwork) {
    std::string j = "{\"bytes\":" + std::to_string(artwork->bytes);
    if (artwork->png)
      j.append(",\"width\":" + std::to_string(artwork->png->first) +
               ",\"height\":" + std::to_string(artwork->png->second));
    if (artwork->file) j.append(",\"file\":").append(escapeNoncharacters(jsonString(*artwork->file)));
    add("artwork", j + "}");
  }
  return text + "}";
}

// Whatever of a message becomes its entry's strings, before escaping: an entry can be no
// smaller.
std::size_t rawSize(const Received& message, const Buffer* artwork) {
  std::size_t size = message.app.size();
  if (message.next) {
    if (message.next->title) size += message.next->title->size();
    if (message.next->subtitle) size += message.next->subtitle->size();
  }
  if (artwork && artwork->file) size += artwork->file->size();
  return size;
}

}  // namespace

void StatusBook::received(const Received& message) {
  const std::string at = isoTime(message.at);
  const std::string idJson = escapeNoncharacters(jsonString(message.app));
  // Made before the lock, as it may be large; an entry no reader shows is not made at all.
  std::optional<std::string> next;
  bool tooLarge = false;
  if (!message.registration) {
    const Buffer* artwork = message.artwork();
    // A raw size above the limit settles it without escaping a huge title. One below it may still
    // grow past the limit when escaped, which the check of the finished entry catches.
    tooLarge = rawSize(message, artwork) > kEntryLimit;
    if (!tooLarge)
      next = ",\"next\":" +
             (message.next ? trackJson(message.next->title, message.next->subtitle,
                                       artwork ? std::optional<Buffer>(*artwork) : std::nullopt)
                           : std::string("null")) +
             ",\"nextAt\":\"" + at + "\"";
  }
  std::lock_guard lock(mutex_);
  // Even a bare registration changes "lastAt", so no kept reading survives a message.
  cache_.clear();
  // Never null, as the book's rule is kMove. The reference also outlasts weigh(), which forgets
  // only other apps.
  AppStatus& app = *apps_.heard(message.app, message.registration).value;
  app.lastAt = message.at;
  if (message.registration) {
    app.registeredAt = at;
  } else {
    // Only an announcement sets this: a registration brings no track, so an app whose last one was
    // too large stays so.
    app.tooLarge = tooLarge;
  }
  if (app.tooLarge) {
    app.entry.reset();
    // The id is still held as a key, so it counts. registeredAt is kept too, for the next entry
    // that fits.
    apps_.weigh(message.app, idJson.size() + kAppOverhead);
    return;
  }
  // Left without its closing brace: the age and the brace are added with each answer.
  std::string entry = idJson + ":{";
  entry += app.registeredAt ? "\"registered\":true,\"registeredAt\":\"" + *app.registeredAt + "\""
                            : std::string("\"registered\":false");
  // For an app "a" not registered, with nothing next, the part runs from 23 to 71.
  std::size_t nextFrom = entry.size();
  if (next)
    entry += *next;
  else if (app.entry)
    entry.append(*app.entry, app.nextFrom, app.nextTo - app.nextFrom);
  // Set only after the copy above, which needs the old entry's positions.
  app.nextFrom = nextFrom;
  app.nextTo = entry.size();
  entry.append(",\"lastAt\":\"").append(at).append("\"");
  if (entry.size() > kEntryLimit) {
    app.tooLarge = true;
    app.entry.reset();
  } else {
    app.entry = std::make_shared<const std::string>(std::move(entry));
  }
  apps_.weigh(message.app, (app.entry ? app.entry->size() : idJson.size()) + kAppOverhead);
}

std::shared_ptr<const StatusRendering> StatusBook::rendering(std::size_t limit,
                                                             const std::optional<std::string>& app) const {
  std::lock_guard lock(mutex_);
  // Readers differ in limit and app, so both must match.
  for (const Cached& cached : cache_)
    if (cached.limit == limit && cached.app == app) return cached.rendering;
  auto made = render_nolock(limit, app);
  cache_.push_back(Cached{limit, app, made});
  return made;
}

std::shared_ptr<const StatusRendering> StatusBook::render_nolock(
    std::size_t limit, const std::optional<std::string>& app) const {
  std::vector<std::pair<const std::string*, const AppStatus*>> fitting;
  std::size_t size = StatusRendering::kFrame, counted = 0;
  auto consider = [&](const std::string& id, const AppStatus& status) {
    ++counted;
    // An entry too large to keep asks for the whole limit, which cannot fit beside the frame: it
    // is counted as left out, and no null text gets into the list.
    std::size_t needs = status.entry ? status.entry->size() + StatusRendering::kEntryTail : limit;
    // With a limit of 1000, entries of 400, 500 and 300 bytes bring 64 to 500, skip the second and
    // end at 836: one that does not fit does not stop smaller ones after it.
    if (size + needs > limit) return;
    size += needs;
    fitting.emplace_back(&id, &status);
  };
  if (!app) {
    apps_.latestFirst(consider);
  } else if (const AppStatus* status = apps_.find(*app)) {
    consider(*app, *status);
  }
  // Chosen by how lately they were heard from, shown by id. The pointers into the book hold while
  // the caller has the mutex.
  std::sort(fitting.begin(), fitting.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<StatusRendering::Entry> entries;
  entries.reserve(fitting.size());
  for (const auto& [id, status] : fitting) entries.push_back({status->entry, status->lastAt});
  return std::make_shared<const StatusRendering>(std::move(entries), counted - fitting.size());
}

}  // namespace ctl
