// Splitting input into lines, as both line readers do: however the bytes arrive.
#include "sim/common/line_splitter.h"

#include <gtest/gtest.h>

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

TEST(LineSplitter, PassesALineOnAsSoonAsItIsComplete) {
  sim::LineSplitter splitter;
  std::vector<std::string> lines;
  auto onLine = [&](std::string line) { lines.push_back(std::move(line)); };
  splitter.append("a\nb", 3, onLine);
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  splitter.finish(onLine);
  splitter.finish(onLine);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"})) << "the last line passed on once";
}

}  // namespace
