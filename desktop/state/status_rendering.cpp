/*
 * Lays an answer out as numbered pieces: the opening, a stored text and a written age for each
 * entry, and the close. text() joins them and Reader::read() copies them in parts, while size()
 * foretells their total length, so a change to piece() must be matched in the constructor's count.
 */
#include "desktop/state/status_rendering.h"

#include <algorithm>
#include <cstring>

namespace ctl {

namespace {

constexpr std::string_view kOpen = "{\"apps\":{";
constexpr std::string_view kAge = ",\"secondsAgo\":";

std::size_t digits(std::int64_t value) {
  std::size_t n = 1;
  for (; value >= 10; value /= 10) ++n;
  return n;
}

}  // namespace

StatusRendering::StatusRendering(std::vector<Entry> entries, std::size_t leftOut)
    : entries_(std::move(entries)), leftOut_(leftOut) {
  std::string scratch;
  // The last piece does not depend on the time, so an empty one will do.
  fixed_ = kOpen.size() + piece(pieces() - 1, {}, scratch).size();
  for (const Entry& entry : entries_) fixed_ += entry.text->size() + kAge.size() + 2;  // '}' and ','
  // One entry of 100 bytes makes 126 here; an age of 75 seconds brings size() to 128.
  if (!entries_.empty()) --fixed_;  // no comma after the last
}

std::int64_t StatusRendering::age(const Entry& entry, Time now) {
  auto ago = std::chrono::duration_cast<std::chrono::seconds>(now - entry.lastAt).count();
  // A clock set back must not give a negative age, which digits() would count wrongly.
  return std::max<std::int64_t>(ago, 0);
}

std::string_view StatusRendering::piece(std::size_t index, Time now, std::string& scratch) const {
  if (index == 0) return kOpen;
  if (index == pieces() - 1) {
    scratch = leftOut_ ? "},\"appsLeftOut\":" + std::to_string(leftOut_) + "}" : std::string("}}");
    return scratch;
  }
  // Pieces 1 and 2 are entry 0, pieces 3 and 4 entry 1: odd ones its text, even ones its age.
  const Entry& entry = entries_[(index - 1) / 2];
  if (index % 2 == 1) return *entry.text;
  scratch = std::string(kAge) + std::to_string(age(entry, now)) + "}";
  if (index + 1 < pieces() - 1) scratch += ',';
  return scratch;
}

// Asked once an answer: counts digits, writes nothing.
std::size_t StatusRendering::size(Time now) const {
  std::size_t total = fixed_;
  for (const Entry& entry : entries_) total += digits(age(entry, now));
  return total;
}

std::string StatusRendering::text(Time now) const {
  std::string answer;
  answer.reserve(size(now));
  std::string scratch;
  for (std::size_t i = 0; i < pieces(); ++i) answer.append(piece(i, now, scratch));
  return answer;
}

std::size_t StatusRendering::Reader::read(char* out, std::size_t max) {
  std::size_t written = 0;
  while (written < max && index_ < rendering_->pieces()) {
    // A piece cut short by `max` is made again on the next call; now_ is fixed, so it comes out
    // the same and offset_ still holds.
    std::string_view part = rendering_->piece(index_, now_, scratch_);
    std::size_t n = std::min(max - written, part.size() - offset_);
    std::memcpy(out + written, part.data() + offset_, n);
    written += n;
    offset_ += n;
    if (offset_ == part.size()) ++index_, offset_ = 0;
  }
  return written;
}

}  // namespace ctl
