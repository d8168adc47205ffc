#include "desktop/state/status_rendering.h"

#include <algorithm>
#include <cstring>

namespace ctl {

namespace {

constexpr std::string_view kOpen = "{\"apps\":{";

}  // namespace

std::string_view StatusRendering::piece(std::size_t index, Time now, std::string& scratch) const {
  if (index == 0) return kOpen;
  if (index == pieces() - 1) {
    scratch = leftOut_ ? "},\"appsLeftOut\":" + std::to_string(leftOut_) + "}" : std::string("}}");
    return scratch;
  }
  const Entry& entry = entries_[(index - 1) / 2];
  if (index % 2 == 1) return *entry.text;
  auto ago = std::chrono::duration_cast<std::chrono::seconds>(now - entry.lastAt).count();
  scratch = ",\"secondsAgo\":" + std::to_string(std::max<decltype(ago)>(ago, 0)) + "}";
  if (index + 1 < pieces() - 1) scratch += ',';
  return scratch;
}

std::size_t StatusRendering::size(Time now) const {
  std::string scratch;
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces(); ++i) total += piece(i, now, scratch).size();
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
