// Reading lines on the main run loop: each line on the loop's thread, in order, then the
// end once; the descriptor's flags back afterwards; descriptors the loop cannot watch.
#include "common/loop_line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_loop_wait.h"

namespace {

using corefoundation::MainRunLoop;
using pelquin::test::runLoopFor;
using pelquin::test::runLoopUntil;

// Owns both ends of a pipe, with -1 for an end that is not open. The tests close the write end
// early to bring about the end of input.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) read = fds[0], write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    closeWrite();
  }
  void closeWrite() {
    // The member becomes -1 as the descriptor is closed, so the destructor's second call does
    // nothing. Otherwise it could close a number the system had already given to another file.
    if (write >= 0) ::close(std::exchange(write, -1));
  }
};

TEST(LoopLineReader, LinesOnTheLoopInOrderThenTheEndOnce) {
  Pipe pipe;
  ASSERT_GE(pipe.read, 0);
  std::vector<std::string> lines;
  int ends = 0, offLoop = 0;
  auto reader = sim::LoopLineReader::start(
      pipe.read,
      [&](std::string line) {
        // Counted here and checked after the loop has run, so one stray call does not hide how the
        // rest went.
        if (!MainRunLoop::get().isLoopThread()) ++offLoop;
        lines.push_back(std::move(line));
      },
      [&] { ++ends; });
  ASSERT_TRUE(reader);
  EXPECT_TRUE(::fcntl(pipe.read, F_GETFL) & O_NONBLOCK);

  std::thread writer([&] {
    // The chunks cut across the lines: "ne" and "xt\n" must be joined into "next", the "\r" before
    // the newline must go, and "quit", which has no newline, must still arrive once the pipe
    // closes.
    for (const char* chunk : {"jump 2\r\nne", "xt\n", "quit"}) {
      ASSERT_GT(::write(pipe.write, chunk, std::char_traits<char>::length(chunk)), 0);
      // The pause makes it likely that the reader sees the chunks in separate reads.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pipe.closeWrite();
  });
  EXPECT_TRUE(runLoopUntil([&] { return ends > 0; }));
  writer.join();
  // The loop runs on for a moment after the first end, so that a second end or a late line would
  // show up in the checks below.
  runLoopFor(std::chrono::milliseconds(10));
  EXPECT_EQ(lines, (std::vector<std::string>{"jump 2", "next", "quit"}));
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(offLoop, 0);

  // The pipe's read end is still open here, so its flags can be asked for. On a closed descriptor
  // fcntl returns -1, which has the O_NONBLOCK bit set and would fail the check too.
  reader.reset();
  EXPECT_FALSE(::fcntl(pipe.read, F_GETFL) & O_NONBLOCK) << "the descriptor's flags not restored";
}

TEST(LoopLineReader, TheEndMayDestroyTheReader) {
  Pipe pipe;
  ASSERT_GE(pipe.read, 0);
  std::unique_ptr<sim::LoopLineReader> reader;
  // The end callback destroys the object that is calling it, so the reader must not touch its own
  // members once that call returns.
  reader = sim::LoopLineReader::start(
      pipe.read, [](const std::string&) {}, [&] { reader.reset(); });
  ASSERT_TRUE(reader);
  pipe.closeWrite();
  EXPECT_TRUE(runLoopUntil([&] { return !reader; }));
}

TEST(LoopLineReader, DescriptorsTheLoopCannotWatchAreLeftToTheCaller) {
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(devNull, 0);
  bool called = false;
  auto reader = sim::LoopLineReader::start(
      devNull, [&](const std::string&) { called = true; }, [&] { called = true; });
  EXPECT_FALSE(reader);
  // Gives a callback registered by mistake the time to fire before the check that none did.
  runLoopFor(std::chrono::milliseconds(5));
  EXPECT_FALSE(called);
  // A refused start must leave the flags as it found them, and this descriptor was opened without
  // O_NONBLOCK.
  EXPECT_FALSE(::fcntl(devNull, F_GETFL) & O_NONBLOCK);
  ::close(devNull);
}

}  // namespace
