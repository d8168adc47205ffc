// What waits for a slow reader of listen's standard output: whole lines in order, a bound
// on the backlog (not on one line), and a count of what was dropped, said once the reader
// has caught up.
#include "desktop/output/line_backlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

using ctl::LineBacklog;
using Offer = LineBacklog::Offer;

// A reader that takes `bytes` of what waits, two pieces at a time as a short writev
// would; what it got, and what written() reported.
struct Read {
  std::string text;
  std::size_t dropped = 0;
};
Read readFrom(LineBacklog& backlog, std::size_t bytes) {
  Read read;
  while (bytes > 0 && !backlog.empty()) {
    std::array<iovec, 2> pieces{};
    int n = backlog.gather(pieces.data(), static_cast<int>(pieces.size()));
    std::size_t took = 0;
    for (int i = 0; i < n && took < bytes; ++i) {
      std::size_t part = std::min(pieces[i].iov_len, bytes - took);
      read.text.append(static_cast<const char*>(pieces[i].iov_base), part);
      took += part;
    }
    bytes -= took;
    read.dropped += backlog.written(took);
  }
  return read;
}

TEST(LineBacklog, DropsPastTheBoundUntilTheReaderHasCaughtUpThenSaysHowMany) {
  LineBacklog backlog(10);
  EXPECT_EQ(backlog.offer("aaaa"), Offer::Taken);
  EXPECT_EQ(backlog.offer("bbbb"), Offer::Taken);
  EXPECT_EQ(backlog.offer("cccc"), Offer::DropStarted);
  EXPECT_EQ(backlog.offer("dddd"), Offer::Dropped);
  Read part = readFrom(backlog, 7);
  EXPECT_EQ(part.text, "aaaa\nbb");
  EXPECT_EQ(part.dropped, 0u);
  // Below the bound, but taking it would put a line after a gap the reader has not reached.
  EXPECT_EQ(backlog.offer("eeee"), Offer::Dropped);
  Read rest = readFrom(backlog, 100);
  EXPECT_EQ(rest.text, "bb\n");
  EXPECT_EQ(rest.dropped, 3u);
  EXPECT_EQ(backlog.offer("ffff"), Offer::Taken);
  EXPECT_EQ(readFrom(backlog, 100).text, "ffff\n");
}

TEST(LineBacklog, ALineLongerThanTheBoundIsTakenWholeWhileLittleWaits) {
  LineBacklog backlog(10);
  const std::string title(100, 't');
  EXPECT_EQ(backlog.offer(title), Offer::Taken);
  EXPECT_EQ(backlog.bytes(), 101u);
  EXPECT_EQ(backlog.offer("next"), Offer::DropStarted);
  EXPECT_EQ(readFrom(backlog, 1000).text, title + "\n");
}

TEST(LineBacklog, AbandonCountsTheDroppedLinesAndEveryLineNotWrittenWhole) {
  LineBacklog backlog(10);
  backlog.offer("aaaa");
  backlog.offer("bbbb");
  backlog.offer("cccc");
  readFrom(backlog, 2);
  EXPECT_EQ(backlog.abandon(), 3u);  // "aaaa" half written, "bbbb" waiting, "cccc" dropped
  EXPECT_TRUE(backlog.empty());
  EXPECT_EQ(backlog.offer("dddd"), Offer::Taken);
  EXPECT_EQ(readFrom(backlog, 100).text, "dddd\n");
}

}  // namespace
