// The listener's writer on a pipe or a socket that nobody reads: it never waits, and it
// never turns O_NONBLOCK on for the descriptor it was given, which others share (the
// shell's terminal, a journal stream that standard error is a copy of).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <systemd/sd-event.h>

#include "desktop/output/stdout_writer.h"

namespace {

using namespace std::chrono_literals;

bool nonBlocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

TEST(StdoutWriter, AnUnreadPipeOrSocketNeverHoldsItAndKeepsItsFlags) {
  struct Case {
    const char* what;
    bool socket;
  };
  for (const Case& c : {Case{"a pipe", false}, Case{"a socket", true}}) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_EQ(
        c.socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : ::pipe2(ends, O_CLOEXEC), 0);
    const int readEnd = ends[0], writeEnd = ends[1];
    sd_event* loop = nullptr;
    ASSERT_GE(sd_event_new(&loop), 0);
    {
      ctl::StdoutWriter writer(writeEnd, loop);
      const std::string line(1 << 16, 'x');
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 64; ++i) writer.writeLine(line);  // 4 MiB, far past what either holds
      EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a write waited for the reader";
      EXPECT_FALSE(nonBlocking(writeEnd)) << "while writing";
      start = std::chrono::steady_clock::now();
      writer.finish(0ms);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    EXPECT_FALSE(nonBlocking(writeEnd)) << "after the writer";
    std::string first(1 << 16, '\0');
    std::size_t got = 0;
    while (got < first.size()) {
      ssize_t n = ::read(readEnd, first.data() + got, first.size() - got);
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(first, std::string(1 << 16, 'x')) << "the first line arrives whole";
    sd_event_unref(loop);
    ::close(readEnd);
    ::close(writeEnd);
  }
}

}  // namespace
