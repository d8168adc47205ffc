// The host app's answers to bad input: a queue file it cannot use ends it with a clear
// line; a bad command gets an error line and the host plays on; events it cannot write
// are said, not lost without a word.
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/system.h"

namespace e2e {
namespace {

// Starts the real host program with input it must refuse or answer, and checks its exit status and
// its lines. Status 1 stands for a queue file it cannot use, 2 for a bad command line and 0 for an
// ordinary end of input. Tests go through startHost where a queue path is all the host needs, and
// start a ChildProcess themselves where the command line or standard input is what is being
// tested. Waits and reads are bounded by kPatience, so a host that hangs fails the test instead of
// blocking it.
class HostInput : public SystemTest {};

TEST_F(HostInput, RefusesQueueFilesItCannotUse) {
  struct Case {
    const char* what;
    const char* text;  // null: no file
    const char* reason;
  };
  const Case cases[] = {
      {"missing file", nullptr, "cannot open it"},
      {"not JSON", "{\"current\": 0, \"tracks\": [", "not JSON"},
      {"root not an object", "[]", "the root is not an object"},
      {"no tracks", R"({"current": 0, "tracks": []})", "\"tracks\" is not a non-empty array"},
      {"current past the end", R"({"current": 1, "tracks": [{"title": "a", "albumArtist": "b"}]})",
       "\"current\" is 1, outside the 1 tracks"},
      {"track without title", R"({"tracks": [{"albumArtist": "b"}]})", "track without \"title\""},
      {"misspelt key", R"({"tracks": [{"title": "a", "albumArtist": "b", "artowrk": "x.png"}]})",
       "track with unknown key \"artowrk\""},
      {"negative delay", R"({"tracks": [{"title": "a", "albumArtist": "b", "fetchDelayMs": -1}]})",
       "\"fetchDelayMs\" is not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = work() / "bad.json";
    // The cases share one path, so the last case's file goes first; a case with null text then
    // really has no file.
    std::filesystem::remove(path);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // host starts.
    if (c.text) std::ofstream(path) << c.text;
    Host host = startHost(path);
    auto status = host.process().wait(kPatience);
    // wait() gives an empty optional when time runs out, which is unequal to 1 as well: a host
    // that plays on fails here.
    EXPECT_EQ(status, 1);
    auto line = host.process().readLine(ChildProcess::Stream::Err, kPatience).value_or("");
    // rfind with position 0 can match only at the start, so this asks for a prefix; the reason is
    // then looked for anywhere in the line.
    EXPECT_EQ(line.rfind("PlayMusic: queue file " + path.string() + ": ", 0), 0u) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
  }
}

// Paths that are not a readable regular file of a sane size are refused at once, without
// reading them: a FIFO would wait for a writer, a device or a huge file fill the memory.
TEST_F(HostInput, RefusesQueuePathsThatAreNotAFileItCanRead) {
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path&);
    const char* reason;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "it is not a regular file"},
      {"a symlink to /dev/zero",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "it is not a regular file"},
      {"a dangling symlink",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("gone.json", p); },
       "cannot open it: no such file"},
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       "it is a folder"},
      {"a sparse file of 2 GiB",
       [](const std::filesystem::path& p) {
         std::ofstream(p).put('{');
         std::filesystem::resize_file(p, std::uintmax_t{2} << 30);
       },
       "it is larger than 256 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = work() / "odd.json";
    std::filesystem::remove_all(path);
    c.make(path);
    Host host = startHost(path);
    EXPECT_EQ(host.process().wait(kPatience), 1);
    auto line = host.process().readLine(ChildProcess::Stream::Err, kPatience).value_or("");
    EXPECT_EQ(line, "PlayMusic: queue file " + path.string() + ": " + c.reason);
  }
}

// Events that cannot be written are said once, and the host ends with an error.
TEST_F(HostInput, SaysWhenItsEventsCannotBeWritten) {
  ChildProcess host({hostBinary().string(), "--queue", writeQueue({track(0), track(1)}).string(), "--events",
                     "/dev/full", "--no-mpris"},
                    environment());
  host.writeLine("next");
  EXPECT_EQ(host.readLine(ChildProcess::Stream::Out, kPatience).value_or("(none)"), "ok");
  host.closeInput();
  EXPECT_EQ(host.wait(kPatience), 1);
  EXPECT_EQ(host.readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
            "PlayMusic: cannot write events to /dev/full: No space left on device; no more are recorded");
  EXPECT_EQ(host.readLine(ChildProcess::Stream::Err, kPatience), std::nullopt);
}

TEST_F(HostInput, RefusesABadCommandLine) {
  // In turn: no queue at all, an option without its value, a value out of range, an unknown
  // option, an unknown fault, and two options given twice.
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"--queue"},
                                        {"--queue", "q", "--track-seconds", "0"},
                                        {"--queue", "q", "--loud"},
                                        {"--queue", "q", "--fault", "gremlins"},
                                        {"--queue", "q", "--queue", "r"},
                                        {"--queue", "q", "--no-input", "--no-input"}}) {
    std::vector<std::string> argv{hostBinary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess host(argv, environment());
    // Nothing here writes a file "q", so 2 and not 1 shows that the arguments were refused before
    // the queue file was tried.
    EXPECT_EQ(host.wait(kPatience), 2);
    EXPECT_EQ(host.readLine(ChildProcess::Stream::Err, kPatience).value_or("").rfind("PlayMusic: ", 0), 0u);
  }
}

TEST_F(HostInput, AnswersEveryCommandWithOneLine) {
  struct Case {
    std::string command, answer;
  };
  const Case cases[] = {
      {"previous", "error: no previous track"},
      {"jump 3", "error: index 3 out of range (the queue has 3 tracks)"},
      {"jump -1", "error: index -1 out of range (the queue has 3 tracks)"},
      {"jump", "error: jump needs an index"},
      {"jump two", "error: jump: \"two\" is not an index"},
      {"remove 0", "error: cannot remove the current track"},
      {"remove 9", "error: index 9 out of range (the queue has 3 tracks)"},
      {"append {\"title\": 1}", "error: append: \"title\" is not a string"},
      {"append [", "error: append: not JSON"},
      {"append {\"title\": \"A\", \"albumArtist\": \"B\", \"fetchDelayMs\": 1e999}",
       "error: append: not JSON"},
      {"dance", "error: unknown command \"dance\""},
      // Quoted so that an answer stays one printable line, whatever the command held.
      {std::string("next\0x", 6), "error: unknown command \"next\\x00x\""},
      {"dance\x1b[2J\"\\", "error: unknown command \"dance\\x1b[2J\\x22\\x5c\""},
      {std::string(100, 'z'), "error: unknown command \"" + std::string(60, 'z') + "\"..."},
      {"jump 1\x7f", "error: jump: \"1\\x7f\" is not an index"},
      {std::string(3 << 20, 'a'), "error: a line longer than 1048576 bytes"},
      {"next now", "error: next takes no argument"},
      {"await", "error: await needs a track count"},
      {"await three", "error: await: \"three\" is not a track count"},
      {"await -1", "error: await: a track count is not below 0"},
      {"", "error: empty command"},
      {"next", "ok"},
      {"next", "ok"},
      {"next", "error: no next track"},
      {"jump 0", "ok"},
      {"remove 1", "ok"},
      {"append {\"title\": \"New\", \"albumArtist\": \"Band\"}", "ok"},
      {"queue",
       R"(ok {"current": 0, "tracks": [{"title": "Track 0", "albumArtist": "Artist 0"}, )"
       R"({"title": "Track 2", "albumArtist": "Artist 2"}, {"title": "New", "albumArtist": "Band"}]})"},
  };
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  for (const auto& c : cases) {
    std::string answer = host.command(c.command);
    // Errors are checked by their start; their reasons may say more.
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << c.command;
    if (c.answer.rfind("ok", 0) == 0) {
      EXPECT_EQ(answer, c.answer) << c.command;
    }
  }
  host.quit();
}

// Input the main run loop cannot watch (a regular file, /dev/null) is read on a thread
// of the host's own: every command still answered, and its end still quits. A closed
// standard input is the end of input too, not the next descriptor the host opens.
TEST_F(HostInput, ReadsCommandsFromInputTheRunLoopCannotWatch) {
  auto queue = writeQueue({track(0), track(1)});
  auto commands = work() / "commands.txt";
  std::ofstream(commands) << "next\nqueue\nprevious\n";
  const std::string queueAnswer =
      R"(ok {"current": 1, "tracks": [{"title": "Track 0", "albumArtist": "Artist 0"}, )"
      R"({"title": "Track 1", "albumArtist": "Artist 1"}]})";
  struct Case {
    std::filesystem::path input;
    std::vector<std::string> answers;
  };
  // An empty input: standard input closed (`<&-`).
  const Case cases[] = {{commands, {"ok", queueAnswer, "ok"}}, {"/dev/null", {}}, {"", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.string());
    // Built into the script because closing a descriptor is shell syntax and cannot be passed as
    // an argument.
    std::string redirect = c.input.empty() ? "<&-" : "< \"$2\"";
    // The arguments after the script become $0, $1 and $2: the host, the queue and the input. With
    // exec the host takes the shell's place, so the status waited for is its own.
    ChildProcess host({"/bin/sh", "-c", "exec \"$0\" --queue \"$1\" " + redirect, hostBinary().string(),
                       queue.string(), c.input.string()},
                      environment());
    for (const auto& answer : c.answers)
      EXPECT_EQ(host.readLine(ChildProcess::Stream::Out, kPatience).value_or("(none)"), answer);
    EXPECT_EQ(host.wait(kPatience), 0);
    // The host has ended, so a line still found here would be an answer to no command; for the two
    // empty inputs it means no output at all.
    EXPECT_EQ(host.readLine(ChildProcess::Stream::Out, kPatience), std::nullopt);
  }
}

TEST_F(HostInput, EndOfInputQuits) {
  Host host = startHost(writeQueue({track(0)}));
  host.process().closeInput();
  // No quit command was sent: the closed pipe alone has to end it, with status 0.
  EXPECT_EQ(host.process().wait(kPatience), 0);
}

}  // namespace
}  // namespace e2e
