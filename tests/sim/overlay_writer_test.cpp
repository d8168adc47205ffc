// The overlay files' writer on a folder of its own: each app's latest state wins, a
// removal removes, and a folder taken away between writes is written again where its
// name says.
#include "desktop/overlay/overlay_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using pelquin::test::TempDir;

// No file gives nullopt, which differs from a file that is there but empty, so a removed app can
// be told from one with an empty title.
std::optional<std::string> titleIn(const std::string& dir, const std::string& app) {
  std::error_code error;
  if (!std::filesystem::exists(dir + "/" + app + ".title.txt", error)) return std::nullopt;
  return pelquin::test::readFile(dir + "/" + app + ".title.txt");
}

// One string serves as the set's first member, its length and its title, so each state can be told
// by its title. The set holds the shared pointer, which keeps the string alive while the writer
// works on another thread.
ctl::OverlayFileSet filesTitled(const std::string& title) {
  auto held = std::make_shared<const std::string>(title);
  ctl::OverlayFileSet files{held, held->size(), "png", "artist", *held, {}};
  // The JSON is made from the set passed in, with nothing captured. It is the title and a newline,
  // which is what waitForTitle compares with.
  files.json = [](const ctl::OverlayFileSet& set) {
    ctl::JsonPieces json;
    json.pieces = {json.owned.emplace_back(std::string(set.title) + "\n")};
    return json;
  };
  return files;
}

// Until `app`'s JSON, written last, says `title`, for a while: then nothing of the app
// is being written.
void waitForTitle(const std::string& dir, const std::string& app, const std::string& title) {
  auto json = [&] {
    std::error_code error;
    if (!std::filesystem::exists(dir + "/" + app + ".json", error)) return std::string();
    return pelquin::test::readFile(dir + "/" + app + ".json");
  };
  // Gives up after 2000 waits of 5 ms, about ten seconds, and returns without failing; the
  // caller's own checks then report what is wrong. A missing file reads as an empty string, which
  // cannot equal a title with its newline.
  for (int i = 0; i < 2000 && json() != title + "\n"; ++i) std::this_thread::sleep_for(5ms);
}

TEST(OverlayWriter, TheLatestStateOfEachAppIsWhatItsFilesHold) {
  using Titles = std::map<std::string, std::optional<std::string>>;
  // One scenario: what is done to a running writer, and the title each app's files must hold
  // afterwards.
  struct Case {
    const char* what;
    std::function<void(ctl::OverlayWriter&, const std::string& dir)> act;
    Titles titles;  // once the writer has stopped; none: no file
  };
  const Case cases[] = {
      {"a burst for one app",
       [](ctl::OverlayWriter& w, const std::string&) {
         for (int i = 0; i < 2000; ++i) w.put("a", filesTitled(std::to_string(i)));
       },
       {{"a", "1999"}}},
      {"another app amid a burst",
       [](ctl::OverlayWriter& w, const std::string&) {
         // The put for "b" falls between two halves of a burst for "a". States of "a" may replace
         // one another, but none of them may displace what waits for "b".
         for (int i = 0; i < 1000; ++i) w.put("a", filesTitled(std::to_string(i)));
         w.put("b", filesTitled("b's"));
         for (int i = 1000; i < 2000; ++i) w.put("a", filesTitled(std::to_string(i)));
       },
       {{"a", "1999"}, {"b", "b's"}}},
      {"put, then removed",
       [](ctl::OverlayWriter& w, const std::string& dir) {
         w.put("a", filesTitled("one"));
         // The files have to exist before the removal, or a writer that had not yet begun would
         // pass without removing anything.
         waitForTitle(dir, "a", "one");
         w.remove("a");
       },
       {{"a", std::nullopt}}},
      {"the folder removed between writes",
       [](ctl::OverlayWriter& w, const std::string& dir) {
         w.put("a", filesTitled("one"));
         w.put("b", filesTitled("b's"));
         waitForTitle(dir, "b", "b's");
         std::filesystem::remove_all(dir);
         // Only "a" is put again, yet "b" is expected as well: once the folder is gone, the writer
         // has to restore the other apps' files from what it last held for them.
         w.put("a", filesTitled("two"));
       },
       {{"a", "two"}, {"b", "b's"}}},
      {"the folder renamed away between writes",
       [](ctl::OverlayWriter& w, const std::string& dir) {
         w.put("a", filesTitled("one"));
         waitForTitle(dir, "a", "one");
         // A directory descriptor that is already open follows the folder to its new name, so
         // writing through it would succeed in the wrong place. The writer has to notice that the
         // name no longer leads to the folder it holds.
         std::filesystem::rename(dir, dir + ".away");
         w.put("a", filesTitled("two"));
       },
       {{"a", "two"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared outside the block below, so the temporary folder outlives the writer that works in
    // it.
    TempDir top;
    const std::string dir = top.file("overlay");
    {
      auto [folder, why] = sim::FollowedFolder::open(dir, ".ledger");
      ASSERT_TRUE(folder) << why;
      ctl::OverlayWriter writer(std::move(*folder));
      c.act(writer, dir);
      // Waits while the writer is still running. An app expected to have no files has no title to
      // wait for, so its absence is checked after the block, when the writer is gone.
      for (const auto& [app, title] : c.titles)
        if (title) waitForTitle(dir, app, *title);
    }
    for (const auto& [app, title] : c.titles) EXPECT_EQ(titleIn(dir, app), title) << app;
    // Exists after the renaming scenario alone. The folder moved away must still say "one", while
    // the new one at the old name says "two".
    if (std::filesystem::exists(dir + ".away")) {
      EXPECT_EQ(titleIn(dir + ".away", "a"), "one") << "written into the folder renamed away";
    }
  }
}

}  // namespace
