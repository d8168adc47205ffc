// A real MPD for one test: headless, on a unix socket in the test's folder, its output
// of type "null", its music folder made by the test (short FLACs made with sox and
// tagged with metaflac, pictures embedded or beside them).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/bridge/pictures.h"
#include "tests/support/child_process.h"

namespace bridge_test {

struct SongFile {
  std::string path;                         // inside the music folder: "a/one.flac"
  std::map<std::string, std::string> tags;  // TITLE, ALBUMARTIST, ARTIST
  std::optional<Bytes> picture;             // embedded (front cover)
};

class MpdServer {
public:
  // Writes the songs (and `files`: other files of the music folder, a cover.png), starts
  // MPD and waits until its database holds them.
  MpdServer(std::filesystem::path folder, const std::vector<SongFile>& songs,
            const std::map<std::string, Bytes>& files = {});
  ~MpdServer();

  std::string socket() const { return (folder_ / "socket").string(); }
  // Runs mpc with `args` against this MPD; its output. Fails the test on a non-zero exit.
  std::string mpc(const std::vector<std::string>& args);
  // One raw protocol command ("single oneshot"); MPD's answer up to its OK or ACK line.
  std::string command(const std::string& line);
  // `status`'s fields.
  std::map<std::string, std::string> status();
  // The queue's titles in order, from MPD itself.
  std::vector<std::string> queueTitles();

  // Stops it as a crash would (SIGKILL), and starts it again on the same folder.
  void kill();
  void start();

private:
  void waitUntilAnswering();
  std::filesystem::path folder_;
  std::unique_ptr<pelquin::test::ChildProcess> process_;
};

}  // namespace bridge_test
