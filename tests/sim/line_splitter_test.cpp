// Splitting input into lines, as both line readers do: however the bytes arrive.
#include "common/line_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct SplitCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;  // after the end of input
};

TEST(LineSplitter, SplitsChunksIntoLines) {
  const SplitCase cases[] = {
      {"one line", {"next\n"}, {"next"}},
      {"several in one chunk", {"a\nb\nc\n"}, {"a", "b", "c"}},
      {"a line across chunks", {"ju", "mp ", "3\nne", "xt\n"}, {"jump 3", "next"}},
      {"carriage return before newline dropped", {"a\r\n", "b\r", "\n"}, {"a", "b"}},
      {"carriage return elsewhere kept", {"a\rb\n"}, {"a\rb"}},
      {"empty lines kept", {"\n\na\n"}, {"", "", "a"}},
      {"unterminated last line", {"a\nquit"}, {"a", "quit"}},
      {"carriage return on an unterminated last line", {"a\nquit\r"}, {"a", "quit"}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    sim::LineSplitter splitter;
    std::vector<std::string> lines;
    auto onLine = [&](std::string line) { lines.push_back(std::move(line)); };
    for (const auto& chunk : c.chunks) splitter.append(chunk.data(), chunk.size(), onLine);
    splitter.finish(onLine);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// A line past the bound is passed on cut, one byte over it, however it arrives; the
// lines after it are whole.
TEST(LineSplitter, CutsALineLongerThanTheBound) {
  const std::size_t longest = sim::LineSplitter::kLongest;
  const std::string cut(longest + 1, 'a');
  struct Case {
    const char* name;
    std::size_t length, chunk;  // the long line, then "\nnext\n", in chunks of `chunk`
    std::string first;
  } cases[] = {
      {"at the bound", longest, 4096, std::string(longest, 'a')},
      {"one over, in one chunk", longest + 1, 1 << 22, cut},
      {"far over, in small reads", 5 * longest, 4096, cut},
  };
  for (auto& c : cases) {
    std::string input(c.length, 'a');
    input += "\nnext\n";
    sim::LineSplitter splitter;
    std::vector<std::string> lines;
    auto onLine = [&](std::string line) { lines.push_back(std::move(line)); };
    for (std::size_t at = 0; at < input.size(); at += c.chunk)
      splitter.append(input.data() + at, std::min(c.chunk, input.size() - at), onLine);
    splitter.finish(onLine);
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_TRUE(lines[0] == c.first) << c.name << ": " << lines[0].size() << " bytes";
    EXPECT_EQ(lines[1], "next") << c.name;
  }
}

// The carriage return before the newline is not part of the line, at the bound too.
TEST(LineSplitter, ACarriageReturnDoesNotPushALineOverTheBound) {
  const std::size_t longest = sim::LineSplitter::kLongest;
  for (std::size_t length : {longest, longest + 1}) {
    std::string input = std::string(length, 'a') + "\r\n";
    sim::LineSplitter splitter;
    std::vector<std::string> lines;
    splitter.append(input.data(), input.size(), [&](std::string line) { lines.push_back(std::move(line)); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), std::min(length, longest + 1)) << length;
    EXPECT_EQ(lines[0].back(), 'a') << length;
  }
}

TEST(LineSplitter, PassesALineOnAsSoonAsItIsComplete) {
  sim::LineSplitter splitter;
  std::vector<std::string> lines;
  auto onLine = [&](std::string line) { lines.push_back(std::move(line)); };
  // The three bytes complete only "a", so "b" has to wait for finish().
  splitter.append("a\nb", 3, onLine);
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  splitter.finish(onLine);
  // The first call used up "b", which leaves this one nothing to pass on.
  splitter.finish(onLine);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"})) << "the last line passed on once";
}

}  // namespace
