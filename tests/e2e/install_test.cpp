// The desktop install: what it lays out, that its programs run from there alone, that what
// the files name is the prefix (never DESTDIR), and that the desktop's own tools take what
// it installs: systemd-analyze the unit, man the pages, bash-completion's loader the
// completion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/e2e/desktop_install.h"
#include "tests/e2e/service_names.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using pelquin::test::findProgram;

// The completion test sources this loader by its fixed path, and skips where the file does not
// exist.
constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// Compares whole lines, so a setting with an extra argument or different quoting does not count as
// present.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// GoogleTest builds a new fixture for each test, so each has a temporary folder of its own and no
// test sees what another installed.
class DesktopInstall : public ::testing::Test {
protected:
  fs::path work() const { return work_.path(); }
  fs::path prefix() const { return work() / "prefix"; }

  // Installs into prefix() (or `at`); fails the test when it cannot.
  void install(const fs::path& at) {
    // ASSERT returns only from this helper, not from the test that called it. Callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE so that a failed install ends the test there, not in a
    // string of later errors about absent files.
    CommandRun run = installDesktop(at);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Takes the install root as an argument because the tests also look under a DESTDIR staging
  // folder and under a prefix with a space in it.
  fs::path unit(const fs::path& at, const std::string& name = "pelquin.service") const {
    return at / "lib/systemd/user" / name;
  }
  fs::path busService(const fs::path& at) const {
    return at / "share/dbus-1/services" / (std::string(kService) + ".service");
  }
  // The base for commands that need to find other programs. It carries no LD_LIBRARY_PATH, MANPATH
  // or XDG variables, so a test adds just those it means to be seen, and HOME is the temporary
  // folder rather than the user's own.
  std::vector<std::string> basicEnvironment() const {
    return {"PATH=" + std::string(std::getenv("PATH")), "HOME=" + work().string()};
  }

private:
  pelquin::test::TempDir work_;
};

// The verbs that pelquinctl --help lists: "  VERB ARGS" lines.
std::vector<std::string> verbsOf(const std::string& help) {
  // A verb's line has exactly two spaces and then a lowercase letter, so options and lines
  // indented further are passed over. From "  skip APP" the next space is at 6, and substr(2, 4)
  // gives "skip". A verb alone on its line works too: find gives npos and substr stops at the
  // line's end.
  std::vector<std::string> verbs;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 2 && line.rfind("  ", 0) == 0 && std::islower(static_cast<unsigned char>(line[2])))
      verbs.push_back(line.substr(2, line.find(' ', 2) - 2));
  return verbs;
}

TEST_F(DesktopInstall, LaysOutEverythingAndTheProgramsRunFromThereAlone) {
  ASSERT_NO_FATAL_FAILURE(install(prefix()));
  std::vector<std::string> expected{"bin/pelquinctl",
                                    "share/man/man1/pelquinctl.1.gz",
                                    "share/bash-completion/completions/pelquinctl",
                                    "bin/pelquin-bridge",
                                    "share/man/man1/pelquin-bridge.1.gz",
                                    "share/bash-completion/completions/pelquin-bridge",
                                    "lib/systemd/user/pelquin-bridge-mpd.service",
                                    "lib/systemd/user/pelquin-bridge-mpris.service"};
  // Add a library here and the count checked after ldd below has to change with it.
  for (const char* lib :
       {"runtime", "foundation", "corefoundation", "appsupport", "rocketbootstrap", "uikit"})
    expected.push_back(std::string("lib/pelquin/libplatform_") + lib + ".so");
  // EXPECT rather than ASSERT, so one run names every file that is absent.
  for (const auto& file : expected) EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;
  EXPECT_TRUE(fs::is_regular_file(unit(prefix())));
  EXPECT_TRUE(fs::is_regular_file(busService(prefix())));

  for (const std::string program : {"pelquinctl", "pelquin-bridge"}) {
    SCOPED_TRACE(program);
    const fs::path path = prefix() / "bin" / program;
    // With an empty environment: no LD_LIBRARY_PATH to find the libraries by.
    CommandRun help = runCommand({path.string(), "--help"}, {});
    ASSERT_EQ(help.status, 0) << help.err;
    // rfind with position 0 can match only at the start, so this asks whether the help begins with
    // the usage line.
    EXPECT_EQ(help.out.rfind("usage: " + program + " ", 0), 0u) << help.out;
    // And the libraries it loads are the prefix's, not the build's.
    auto ldd = findProgram("ldd");
    ASSERT_TRUE(ldd);
    // ldd gets a PATH but still no LD_LIBRARY_PATH, so the paths it prints are those the installed
    // program finds by itself.
    CommandRun loaded = runCommand({*ldd, path.string()}, basicEnvironment());
    std::istringstream lines(loaded.out);
    int platformLibraries = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("libplatform_") == std::string::npos) continue;
      ++platformLibraries;
      // Takes the path out of a line such as "libplatform_uikit.so => /p/lib/libplatform_uikit.so
      // (0x7f00)": from three characters past the arrow to the last " (". A library that is "not
      // found" has no address in brackets, so it fails the assertion below with its line shown.
      auto arrow = line.find("=> "), end = line.rfind(" (");
      ASSERT_TRUE(arrow != std::string::npos && end != std::string::npos && end > arrow) << line;
      std::error_code ec;
      // Both sides are made canonical because a path found relative to the program may hold ".."
      // or symlinks. With the error code a path that does not resolve comes back empty and fails
      // the comparison, instead of throwing.
      EXPECT_EQ(fs::canonical(line.substr(arrow + 3, end - arrow - 3), ec).parent_path(),
                fs::canonical(prefix() / "lib/pelquin"))
          << line;
    }
    // Without the count, empty output from ldd would pass, as the loop would then have checked
    // nothing. Six is the number of library names listed above.
    EXPECT_EQ(platformLibraries, 6) << loaded.out;
  }
}

TEST_F(DesktopInstall, WithDestdirTheFilesNameThePrefixNotTheStagingFolder) {
  const fs::path stage = work() / "stage", target = "/opt/pelquin-destdir-test";
  CommandRun run = installDesktop(target, stage);
  ASSERT_EQ(run.status, 0) << run.err;
  // The target has to lose its leading slash first: joining an absolute path with / would drop the
  // stage and give /opt/... itself. This gives work/stage/opt/pelquin-destdir-test.
  const fs::path staged = stage / target.relative_path();
  // The target has no space in it, so the command is expected without quotes.
  const std::string command = target.string() + "/bin/pelquinctl listen --notify";
  EXPECT_TRUE(contains(settingsOf(unit(staged)), "ExecStart=" + command));
  auto service = settingsOf(busService(staged));
  EXPECT_TRUE(contains(service, "Exec=" + command));
  EXPECT_TRUE(contains(service, std::string("Name=") + kService));
  EXPECT_TRUE(contains(service, "SystemdService=pelquin.service"));
  for (const char* source : {"mpd", "mpris"})
    EXPECT_TRUE(contains(settingsOf(unit(staged, std::string("pelquin-bridge-") + source + ".service")),
                         "ExecStart=" + target.string() + "/bin/pelquin-bridge " + source))
        << source;
  for (const auto& entry : fs::recursive_directory_iterator(staged)) {
    // Only regular files have contents to search; the walk also yields the folders.
    if (!entry.is_regular_file()) continue;
    // Searches the raw bytes, so the programs and libraries are looked through as well as the unit
    // files.
    EXPECT_EQ(pelquin::test::readFile(entry.path()).find(stage.string()), std::string::npos) << entry.path();
  }
  // The target is a real absolute path outside the temporary folder; nothing may appear there when
  // DESTDIR is given.
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(DesktopInstall, APrefixTheCommandLinesCannotNameIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string prefix;
    std::string says;
  };
  const std::string base = work().string();
  // In a unit's command line systemd expands % as a specifier and $ as a variable, and reads a
  // double quote as quoting, so a prefix holding one of these would not reach the program as
  // written.
  for (const Case& c : {Case{"relative/prefix", "needs an absolute prefix"},
                        Case{base + "/100%", "cannot name a prefix holding %"},
                        Case{base + "/a$HOME", "cannot name a prefix holding $"},
                        Case{base + "/quo\"te", "cannot name a prefix holding \""}}) {
    SCOPED_TRACE(c.prefix);
    CommandRun run = installDesktop(c.prefix);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The bin folder stands for the whole install: had anything been laid out under the refused
    // prefix, it would be there.
    EXPECT_FALSE(fs::exists(fs::path(c.prefix) / "bin"));
  }
}

// Verified as systemd reads it: the command exists, the manual pages it names are found,
// no key is unknown. A prefix with a space in it is quoted.
TEST_F(DesktopInstall, TheUnitVerifiesAndDoesNotRestartWhenAnotherListenerRuns) {
  auto analyze = findProgram("systemd-analyze");
  if (!analyze) GTEST_SKIP() << "no systemd-analyze on PATH";
  // Serves as XDG_RUNTIME_DIR below, which by its specification must be open to its owner alone.
  fs::create_directories(work() / "run");
  fs::permissions(work() / "run", fs::perms::owner_all);
  for (const fs::path& at : {prefix(), work() / "with space"}) {
    SCOPED_TRACE(at);
    ASSERT_NO_FATAL_FAILURE(install(at));
    auto settings = settingsOf(unit(at));
    std::string program = (at / "bin/pelquinctl").string();
    // Quotes are expected only where there is a space: /p/bin/pelquinctl stays bare, while "/with
    // space/bin/pelquinctl" is quoted. The unit and the bus service are both held to this form.
    if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
    EXPECT_TRUE(contains(settings, "ExecStart=" + program + " listen --notify"));
    EXPECT_TRUE(contains(settings, "Type=dbus"));
    EXPECT_TRUE(contains(settings, std::string("BusName=") + kService));
    EXPECT_TRUE(contains(settings, "Restart=on-failure"));
    EXPECT_TRUE(contains(settings, "RestartPreventExitStatus=3"));  // listen's status for that
    EXPECT_TRUE(contains(settingsOf(busService(at)), "Exec=" + program + " listen --notify"));

    auto env = basicEnvironment();
    env.push_back("XDG_RUNTIME_DIR=" + (work() / "run").string());
    // Lets systemd-analyze find the manual pages the unit names, which are under this prefix and
    // not in the system's folders.
    env.push_back("MANPATH=" + (at / "share/man").string());
    CommandRun verify = runCommand({*analyze, "--user", "verify", unit(at).string()}, env);
    EXPECT_EQ(verify.status, 0);
    // A warning need not change the exit status, so the output has to be empty as well.
    EXPECT_EQ(verify.out + verify.err, "");
  }
}

// The bridge's units, one a source: verified as the listener's is, restarted on failure but
// not on bad usage, the status the installed program gives it.
TEST_F(DesktopInstall, TheBridgeUnitsVerifyAndDoNotRestartOnBadUsage) {
  auto analyze = findProgram("systemd-analyze");
  if (!analyze) GTEST_SKIP() << "no systemd-analyze on PATH";
  fs::create_directories(work() / "run");
  fs::permissions(work() / "run", fs::perms::owner_all);
  for (const fs::path& at : {prefix(), work() / "with space"}) {
    ASSERT_NO_FATAL_FAILURE(install(at));
    const fs::path bridge = at / "bin/pelquin-bridge";
    std::string program = bridge.string();
    if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
    for (const std::string source : {"mpd", "mpris"}) {
      SCOPED_TRACE(at / source);
      const fs::path file = unit(at, "pelquin-bridge-" + source + ".service");
      auto settings = settingsOf(file);
      EXPECT_TRUE(contains(settings, "ExecStart=" + program + " " + source));
      EXPECT_TRUE(contains(settings, "Restart=on-failure"));
      EXPECT_TRUE(contains(settings, "RestartPreventExitStatus=2"));
      EXPECT_TRUE(contains(settings, "WantedBy=default.target"));
      // Ties the 2 in the unit to the program itself: were the status for bad usage to change in
      // only one of them, systemd would restart a bridge that can never start.
      CommandRun misused = runCommand({bridge.string(), source, "--no-such-option"}, {});
      EXPECT_EQ(misused.status, 2) << misused.err;

      auto env = basicEnvironment();
      env.push_back("XDG_RUNTIME_DIR=" + (work() / "run").string());
      env.push_back("MANPATH=" + (at / "share/man").string());
      CommandRun verify = runCommand({*analyze, "--user", "verify", file.string()}, env);
      EXPECT_EQ(verify.status, 0);
      EXPECT_EQ(verify.out + verify.err, "");
    }
  }
}

TEST_F(DesktopInstall, APageAVerbAndOneForAllEachFoundByNameAndReadWithoutWarnings) {
  auto man = findProgram("man");
  if (!man) GTEST_SKIP() << "no man on PATH (man-db)";
  ASSERT_NO_FATAL_FAILURE(install(prefix()));
  CommandRun help = runCommand({(prefix() / "bin/pelquinctl").string(), "--help"}, {});
  std::vector<std::string> pages{"pelquinctl"};
  // The verbs come from the program's own help, so a verb added without a page fails here with no
  // change to the test.
  for (const auto& verb : verbsOf(help.out)) pages.push_back("pelquinctl-" + verb);
  // The main page and at least five verbs. This stops a change in the help's layout from leaving
  // the list nearly empty and the test passing. The bridge's page is added afterwards so that it
  // does not count.
  ASSERT_GE(pages.size(), 6u) << help.out;
  pages.emplace_back("pelquin-bridge");

  auto env = basicEnvironment();
  env.push_back("MANPATH=" + (prefix() / "share/man").string());
  env.push_back("MANWIDTH=80");
  for (const auto& page : pages) {
    SCOPED_TRACE(page);
    const fs::path file = prefix() / "share/man/man1" / (page + ".1.gz");
    CommandRun where = runCommand({*man, "-w", page}, env);
    // Comparing the whole path shows that the name leads to the page in this prefix, not to a copy
    // installed on the system.
    EXPECT_EQ(where.out, file.string() + "\n") << where.err;
    CommandRun read = runCommand({*man, "--warnings", "-E", "UTF-8", "-l", file.string()}, env);
    EXPECT_EQ(read.status, 0);
    // The warnings asked for go to standard error and need not change the status, so this is the
    // check that catches them.
    EXPECT_EQ(read.err, "");
    EXPECT_NE(read.out.find("NAME"), std::string::npos) << read.out;
  }
}

// The installed pages as man shows them at 80 columns, by page name.
std::map<std::string, std::string> renderedPages(const fs::path& at, const std::vector<std::string>& env) {
  // Dereferences what findProgram returns for man without a check, so a caller must first have
  // made sure that man is there.
  std::map<std::string, std::string> pages;
  for (const auto& file : fs::directory_iterator(at / "share/man/man1")) {
    CommandRun read = runCommand({*findProgram("man"), "-E", "UTF-8", "-l", file.path().string()}, env);
    // The key is the file name up to its first ".1": pelquinctl-skip.1.gz becomes
    // "pelquinctl-skip".
    pages[file.path().filename().string().substr(0, file.path().filename().string().find(".1"))] = read.out;
  }
  return pages;
}

// The page's lines with their runs of spaces (indents, justification) as one space each.
std::vector<std::string> squeezedLines(const std::string& page) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    // Reading by words drops leading spaces too, so "    2     bad usage" becomes "2 bad usage". A
    // blank line stays in the result as an empty string.
    std::istringstream words(line);
    std::string squeezed;
    for (std::string word; words >> word;) squeezed += (squeezed.empty() ? "" : " ") + word;
    lines.push_back(squeezed);
  }
  return lines;
}

bool hasLineStarting(const std::string& page, const std::string& start) {
  return std::ranges::any_of(squeezedLines(page),
                             [&](const std::string& line) { return line.starts_with(start); });
}

// What a user needs once installed is in the pages, not only in the source tree: each
// verb's exit statuses, the whole --format language, and on the program's page each
// verb's summary on lines of its own, not run on from a synopsis of several lines.
TEST_F(DesktopInstall, ThePagesCarryTheExitStatusesTheTemplateLanguageAndEachVerbApart) {
  if (!findProgram("man")) GTEST_SKIP() << "no man on PATH (man-db)";
  ASSERT_NO_FATAL_FAILURE(install(prefix()));
  const std::string program = (prefix() / "bin/pelquinctl").string();
  auto env = basicEnvironment();
  env.push_back("MANWIDTH=80");
  auto pages = renderedPages(prefix(), env);
  std::vector<std::string> verbs = verbsOf(runCommand({program, "--help"}, {}).out);
  ASSERT_FALSE(verbs.empty());

  for (const auto& verb : verbs) {
    SCOPED_TRACE(verb);
    // For a verb without a page, operator[] adds an empty string, and the search for the heading
    // below then fails.
    const std::string& page = pages["pelquinctl-" + verb];
    // The newlines on both sides match the heading alone on its line, not the same words within a
    // paragraph. The status is then looked for only from there on.
    auto status = page.find("\nEXIT STATUS\n");
    ASSERT_NE(status, std::string::npos) << page;
    EXPECT_TRUE(hasLineStarting(page.substr(status), "2 bad usage")) << page;
    // The summary is the first line of --help after the usage's, which continue indented;
    // on the overview page its first words follow the verb's name alone.
    std::istringstream help(runCommand({program, verb, "--help"}, {}).out);
    std::string summary;
    std::getline(help, summary);
    // The first getline took the usage line; this loop drops its indented continuations and leaves
    // the first line without an indent in summary. The work is in the condition, so the body is
    // empty.
    while (std::getline(help, summary) && summary.starts_with(" ")) {
    }
    std::istringstream words(summary);
    std::string first, second, third;
    // Three words are enough to know the summary by, and few enough that wrapping at 80 columns
    // should not split them.
    words >> first >> second >> third;
    const std::string start = first + " " + second + " " + third;
    // Either layout is accepted: the summary beside the verb, as in "skip ...", or on the line
    // below it, where man puts the text when the verb is too wide for the indent.
    EXPECT_TRUE(hasLineStarting(pages["pelquinctl"], verb + " " + start) ||
                hasLineStarting(pages["pelquinctl"], start))
        << start << "\n"
        << pages["pelquinctl"];
  }
  EXPECT_TRUE(hasLineStarting(pages["pelquinctl-listen"], "3 another listener owns"));

  // The fields as the template check itself lists them when it refuses one.
  CommandRun refused = runCommand({program, "listen", "--format", "{{album}}"}, {});
  ASSERT_EQ(refused.status, 2);
  auto from = refused.err.find("(fields: ");
  ASSERT_NE(from, std::string::npos) << refused.err;
  // Nine is the length of "(fields: ", so from now points at the first field's name; the list runs
  // up to the next semicolon.
  from += 9;
  std::istringstream fields(refused.err.substr(from, refused.err.find(';', from) - from));
  const std::string& listen = pages["pelquinctl-listen"];
  ASSERT_NE(listen.find("\nTEMPLATES\n"), std::string::npos) << listen;
  // Cut from the heading on, so that a field mentioned only earlier in the page does not count as
  // documented.
  std::string templates = listen.substr(listen.find("\nTEMPLATES\n"));
  int named = 0;
  for (std::string field; std::getline(fields, field, ',');) {
    // The fields are split at commas, which leaves a space before each name after the first.
    field = field.substr(field.find_first_not_of(' '));
    EXPECT_NE(templates.find("{{" + field + "}}"), std::string::npos) << field;
    ++named;
  }
  // A list read wrongly could come out short and pass with little checked, so at least four fields
  // must have been seen.
  EXPECT_GE(named, 4);
  for (const char* section : {"{{#title}}", "{{^title}}", "{{#truncate N}}", "{{#markup}}", "{{#json}}",
                              "{{#polybar}}", "{{=<% %>=}}"})
    EXPECT_NE(templates.find(section), std::string::npos) << section;
  EXPECT_EQ(listen.find("README"), std::string::npos) << "the README is not installed";
}

// Completes the line $2 (the cursor at its end) in a bash that has only bash-completion's own
// loader, which finds the completion under the prefix's share folder as it finds
// /usr/local/share's; in the folder $3. The candidates, one a line. The line's first word
// names the program.
constexpr const char* kCompleteScript = R"(
source "$1" || exit 3
cd "$3" || exit 3
program=${2%% *}
_completion_loader "$program"
registered=$(complete -p "$program") || exit 4
fn=${registered#*-F }
fn=${fn%% *}
read -ra COMP_WORDS <<< "$2"
[[ $2 == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$2
COMP_POINT=${#2}
"$fn" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

TEST_F(DesktopInstall, BashCompletesVerbsOptionsTheAppsEachVerbKnowsAndFolders) {
  if (!fs::exists(kBashCompletion)) GTEST_SKIP() << "no " << kBashCompletion << " (bash-completion)";
  auto bash = findProgram("bash");
  ASSERT_TRUE(bash);
  ASSERT_NO_FATAL_FAILURE(install(prefix()));
  const fs::path cwd = work() / "cwd";
  // The folder holds one subfolder and one plain file, so "covers" alone as the answer shows that
  // files are not offered.
  fs::create_directories(cwd / "covers");
  std::ofstream(cwd / "notes.txt") << "not a folder";
  struct Case {
    std::string line;
    std::string candidates;
  };
  // A space at the end of the line means that a new, empty word is being completed; without it the
  // last word is. Candidates are compared in the order given, joined by single spaces, and an
  // empty string means that nothing may be offered.
  for (const Case& c : {
           Case{"pelquinctl ", "listen status skip refresh settings --help"},
           Case{"pelquinctl s", "status skip settings"},
           Case{"pelquinctl listen --",
                "--json --format --app --notify --notify-timeout --artwork-dir --count --write-dir "
                "--nothing-next --http "
                "--http-allow-remote --fault --help"},
           Case{"pelquinctl listen --artwork-dir ", "covers"},
           Case{"pelquinctl listen --write-dir ", "covers"},
           Case{"pelquinctl listen --http ", ""},
           Case{"pelquinctl listen --count ", ""},
           Case{"pelquinctl listen --json ", ""},
           Case{"pelquinctl status --", "--json --help"},
           Case{"pelquinctl skip com.s", "com.spotify.client"},  // SoundCloud has no skip
           Case{"pelquinctl refresh com.s", "com.spotify.client com.soundcloud.TouchApp"},
           Case{"pelquinctl refresh com.google.PlayMusic ", ""},
           Case{"pelquinctl settings com.google.P", "com.google.PlayMusic"},
           Case{"pelquinctl settings com.google.PlayMusic ", "on off"},
           Case{"pelquinctl settings com.google.PlayMusic on ", ""},
           Case{"pelquinctl nonsense ", ""},
           Case{"pelquin-bridge ", "mpd mpris --help"},
           Case{"pelquin-bridge mpd --", "--host --port --app --help"},
           Case{"pelquin-bridge mpd --host ", ""},
           Case{"pelquin-bridge mpd --port 6600 --a", "--app"},
           Case{"pelquin-bridge mpris --", "--player --help"},
           Case{"pelquin-bridge mpris --player ", ""},
       }) {
    SCOPED_TRACE(c.line);
    auto env = basicEnvironment();
    // The loader looks for bash-completion/completions under each of these folders, and the only
    // one named is the prefix's share.
    env.push_back("XDG_DATA_DIRS=" + (prefix() / "share").string());
    // The word after the script becomes $0, so the loader's path is $1, the line $2 and the folder
    // $3. Without --norc and --noprofile, startup files could register completions of their own.
    CommandRun run = runCommand({*bash, "--norc", "--noprofile", "-c", kCompleteScript, "complete",
                                 kBashCompletion, c.line, cwd.string()},
                                env);
    // The script's own statuses tell failures apart: 3 when the loader or the folder cannot be
    // used, 4 when no completion was registered for the program.
    ASSERT_EQ(run.status, 0) << run.err;
    std::string got;
    std::istringstream lines(run.out);
    // With no candidates printf still prints one empty line; it is skipped, so that got stays
    // empty.
    for (std::string word; std::getline(lines, word);)
      if (!word.empty()) got += (got.empty() ? "" : " ") + word;
    EXPECT_EQ(got, c.candidates);
  }
}

}  // namespace
}  // namespace e2e
