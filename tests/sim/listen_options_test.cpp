// listen's options read from its table: what each sets, and each way a command line is
// refused, with the line said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/listen/listen_options.h"

namespace {

using ctl::parseListenOptions;

// Runs the parser for its refusal: the text of the UsageError, or "taken" when it returns. An
// exception of another type passes through and fails the test. Having a word for success lets one
// table hold accepted lines beside refused ones.
std::string refusalOf(const std::vector<std::string_view>& args) {
  try {
    parseListenOptions(args);
  } catch (const ctl::UsageError& e) {
    return e.what();
  }
  return "taken";
}

TEST(ListenOptions, EachSetsWhatItNames) {
  // The second "--count" stands where --write-dir expects its value. Were it read as an option, it
  // would be a repeat of the "--count", "3" before it and would leave --write-dir without a
  // folder. "--json" after --nothing-next is a value in the same way, so json stays false below.
  const std::vector<std::string_view> args{
      "--format", "{{title}}", "--app",       "com.example.a",  "--notify", "--notify-timeout",
      "0",        "--count",   "3",           "--artwork-dir",  "art",      "--write-dir",
      "--count",  "--http",    "127.0.0.1:0", "--nothing-next", "--json",   "--http-allow-remote"};
  ctl::ListenOptions options = parseListenOptions(args);
  EXPECT_FALSE(options.json);
  EXPECT_TRUE(options.format);
  EXPECT_EQ(options.app, "com.example.a");
  EXPECT_TRUE(options.notify);
  // Zero is a valid timeout, while --count refuses it.
  EXPECT_EQ(options.notifyTimeoutMs, 0);
  EXPECT_EQ(options.count, 3);
  EXPECT_EQ(options.artworkDir, "art");
  EXPECT_EQ(options.writeDir, "--count") << "a value that looks like an option is a value";
  EXPECT_EQ(options.http, "127.0.0.1:0");
  EXPECT_EQ(options.nothingNext, "--json");
  EXPECT_TRUE(options.httpAllowRemote);
  // Parsed on its own, because --json beside the --format above would be refused.
  EXPECT_TRUE(parseListenOptions(std::vector<std::string_view>{"--json"}).json);
}

TEST(ListenOptions, RefusesSayingWhy) {
  // Each line has one thing wrong with it, so the message expected does not depend on which check
  // runs first. The entry that says "taken" marks the one value here that may be empty.
  const struct {
    std::vector<std::string_view> args;
    std::string said;
  } cases[] = {
      {{"--loud"}, "listen: unknown argument \"--loud\""},
      {{"--count"}, "listen: --count needs a value"},
      {{"--count", "0"}, "listen: --count needs a whole number above 0, not \"0\""},
      {{"--json", "--json"}, "listen: --json is given twice"},
      {{"--write-dir", ""}, "listen: --write-dir needs a folder, not an empty name"},
      {{"--artwork-dir", ""}, "listen: --artwork-dir needs a folder, not an empty name"},
      {{"--nothing-next", ""}, "taken"},
      {{"--format", "{{title}}", "--json"}, "listen: --json and --format exclude each other"},
      {{"--notify-timeout", "5"}, "listen: --notify-timeout needs --notify"},
      {{"--http-allow-remote"}, "listen: --http-allow-remote needs --http ADDRESS:PORT"},
      {{"--app", "a/b"},
       "listen: --app needs a bundle identifier (letters, digits, '-' and '.'), not \"a/b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(c.args), c.said) << testing::PrintToString(c.args);
}

// The manual and the completion read the synopsis: every option must be in it, each
// with its value, and in --help's list.
TEST(ListenOptions, TheSynopsisAndHelpNameEveryOption) {
  std::string synopsis = ctl::listenSynopsis();
  // The newline in front lets the first line of the help match the same "\n  " pattern as the
  // later ones.
  std::string help = "\n" + ctl::listenOptionsHelp();
  for (const ctl::ListenOption& option : ctl::listenOptionTable()) {
    std::string term(option.name);
    // The term is the name and its value's placeholder, such as "--format TEMPLATE", or the bare
    // name of an option without a value.
    if (!option.value.empty()) term += " " + std::string(option.value);
    // An option opens a bracket or follows a bar: "[--json | --format TEMPLATE]" holds "[--json"
    // and "| --format TEMPLATE".
    bool written =
        synopsis.find("[" + term) != std::string::npos || synopsis.find("| " + term) != std::string::npos;
    EXPECT_TRUE(written) << term << " in " << synopsis;
    // The two spaces after the term end it, so the line for --notify-timeout cannot pass for that
    // of --notify.
    EXPECT_NE(help.find("\n  " + term + "  "), std::string::npos) << term;
  }
  // These two groups show in brackets what the refusals above enforce: a pair that excludes each
  // other, and an option that needs the one around it.
  EXPECT_NE(synopsis.find("[--json | --format TEMPLATE]"), std::string::npos) << synopsis;
  EXPECT_NE(synopsis.find("[--notify [--notify-timeout MS]]"), std::string::npos) << synopsis;
}

}  // namespace
