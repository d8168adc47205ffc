// One reading of the status book for a reader of its own limit (status over the bus, the
// page's /status.json): the entries that fit, made when the book last changed and shared
// by every answer until it changes again. Only the ages ("secondsAgo") depend on the
// moment of the answer; they are written as the answer is, so an answer costs a copy of
// the entries, or none when it is read piece by piece.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ctl {

class StatusRendering {
public:
  using Time = std::chrono::system_clock::time_point;
  // An app's entry up to its age: "ID":{…,"lastAt":"TIME" (status_book.h).
  struct Entry {
    std::shared_ptr<const std::string> text;
    Time lastAt;
  };
  // What an entry adds to its text at most: ,"secondsAgo":N}, and a comma.
  static constexpr std::size_t kEntryTail = 36;
  // What the answer adds to its entries at most.
  static constexpr std::size_t kFrame = 64;

  StatusRendering(std::vector<Entry> entries, std::size_t leftOut);

  std::size_t pieces() const { return 2 * entries_.size() + 2; }
  // Piece `index` of the answer at `now`; a written piece is kept in `scratch`.
  std::string_view piece(std::size_t index, Time now, std::string& scratch) const;

  std::size_t size(Time now) const;
  std::string text(Time now) const;
  std::size_t apps() const { return entries_.size(); }
  std::size_t leftOut() const { return leftOut_; }

  // Reads the answer at one moment in parts of any size, as an HTTP response is sent.
  class Reader {
  public:
    Reader(std::shared_ptr<const StatusRendering> rendering, Time now)
        : rendering_(std::move(rendering)), now_(now) {}
    // Copies up to `max` bytes of what comes next to `out`; 0 at the end.
    std::size_t read(char* out, std::size_t max);

  private:
    std::shared_ptr<const StatusRendering> rendering_;
    Time now_;
    std::size_t index_ = 0, offset_ = 0;
    std::string scratch_;
  };

private:
  static std::int64_t age(const Entry& entry, Time now);

  std::vector<Entry> entries_;  // by app id
  std::size_t leftOut_;
  std::size_t fixed_ = 0;  // the answer's size but its ages' digits
};

}  // namespace ctl
