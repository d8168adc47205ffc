/*
 * Runs a real mpd as a child process on a folder it fills first: songs, other files and a
 * configuration, then the process, then a database update. Tests reach it through mpc, or through
 * raw protocol lines on a fresh connection, whose answers status and queueTitles parse. start and
 * kill share the process handle and the socket path, and can alternate on the same folder because
 * the music and the configuration stay there.
 */
#include "tests/bridge/mpd_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bridge_test {

namespace {

using namespace std::chrono_literals;

// Runs a program to its end; its standard output. Throws on a non-zero exit.
std::string run(const std::vector<std::string>& argv, std::vector<std::string> env = {}) {
  auto program = pelquin::test::findProgram(argv[0]);
  if (!program) throw std::runtime_error(argv[0] + " is not installed");
  std::vector<std::string> args = argv;
  // The child gets the path that was found; argv[0] keeps the short name for the error messages.
  args[0] = *program;
  pelquin::test::ChildProcess child(args, {.environment = std::move(env), .captureStderr = true});
  child.closeStdin();
  // No status means the program was still running after 20 seconds. That also differs from 0, so
  // it throws and is reported as -1.
  auto status = child.wait(20s);
  if (status != 0)
    throw std::runtime_error(argv[0] + " failed (" + std::to_string(status.value_or(-1)) +
                             "): " + child.stderrText());
  return child.stdoutText();
}

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before metaflac or mpd reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),  // NOLINT
             static_cast<std::streamsize>(bytes.size()));
}

// A minute of silence: long enough that no song ends by itself during a test.
void makeSong(const std::filesystem::path& music, const SongFile& song,
              const std::filesystem::path& scratch) {
  auto path = music / song.path;
  std::filesystem::create_directories(path.parent_path());
  run({"sox", "-n", "-r", "8000", "-c", "1", path.string(), "trim", "0", "60"});
  std::vector<std::string> tag{"metaflac"};
  for (const auto& [name, value] : song.tags) tag.push_back("--set-tag=" + name + "=" + value);
  if (song.picture) {
    // Kept outside the music folder, so mpd does not see it: a/1.flac gives 1.flac.picture in the
    // server's folder.
    auto picture = scratch / (path.filename().string() + ".picture");
    writeBytes(picture, *song.picture);
    // Type 3 is the front cover. The empty fields between the bars leave the MIME type,
    // description and size to metaflac, which reads type and size from the picture itself.
    tag.push_back("--import-picture-from=3||||" + picture.string());
  }
  tag.push_back(path.string());
  run(tag);
}

// Returns a connected descriptor that the caller must close, or -1.
int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;  // NOLINT
  ::close(fd);
  return -1;
}

}  // namespace

MpdServer::MpdServer(std::filesystem::path folder, const std::vector<SongFile>& songs,
                     const std::map<std::string, Bytes>& files)
    : folder_(std::move(folder)) {
  auto music = folder_ / "music";
  std::filesystem::create_directories(music);
  for (const auto& song : songs) makeSong(music, song, folder_);
  for (const auto& [name, bytes] : files) writeBytes(music / name, bytes);
  std::ofstream(folder_ / "mpd.conf") << "music_directory \"" << music.string() << "\"\n"
                                      << "db_file \"" << (folder_ / "database").string() << "\"\n"
                                      << "bind_to_address \"" << socket() << "\"\n"
                                      << "audio_output {\n  type \"null\"\n  name \"null\"\n}\n";
  start();
  // Waits for the scan to finish; before that, mpd would not know the songs by path and could not
  // queue them.
  mpc({"update", "--wait"});
}

MpdServer::~MpdServer() { kill(); }

void MpdServer::start() {
  auto mpd = pelquin::test::findProgram("mpd");
  if (!mpd) throw std::runtime_error("mpd is not installed");
  // Without a daemon fork, mpd stays the direct child, so the signal in kill reaches it and wait
  // notices its exit. Its log goes to stderr for the error messages.
  process_ = std::make_unique<pelquin::test::ChildProcess>(
      std::vector<std::string>{*mpd, "--no-daemon", "--stderr", (folder_ / "mpd.conf").string()},
      pelquin::test::ChildOptions{.environment = {}, .captureStderr = true});
  waitUntilAnswering();
}

void MpdServer::kill() {
  // Makes a second kill harmless, such as the destructor's after a test has already killed the
  // server.
  if (!process_) return;
  process_->signal(SIGKILL);
  process_->wait(10s);
  process_.reset();
  // After SIGKILL mpd cannot remove its own socket file.
  std::filesystem::remove(socket());
}

// MPD says nothing when it starts listening: its socket answering is the event.
void MpdServer::waitUntilAnswering() {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (int fd = connectTo(socket()); fd >= 0) {
      ::close(fd);
      return;
    }
    // This wait is also the pause between attempts: up to 20 ms, cut short if mpd exits, so a bad
    // start fails at once instead of after 10 seconds.
    if (process_->wait(20ms)) throw std::runtime_error("mpd exited: " + process_->stderrText());
  }
  throw std::runtime_error("mpd did not answer on " + socket() + ": " + process_->stderrText());
}

void MpdServer::retag(const std::string& path, const std::map<std::string, std::string>& tags) {
  auto file = folder_ / "music" / path;
  std::vector<std::string> argv{"metaflac"};
  for (const auto& [name, value] : tags) {
    // Setting a tag adds a value beside the old ones, so the old ones are removed first.
    argv.push_back("--remove-tag=" + name);
    argv.push_back("--set-tag=" + name + "=" + value);
  }
  argv.push_back(file.string());
  run(argv);
  // mpd rescans a file when its modification time differs from the stored one. Moving it 10
  // seconds ahead makes the change visible even when the edit falls in the same second as the
  // previous scan.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
  mpc({"update", "--wait"});
}

std::string MpdServer::mpc(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"mpc", "--host", socket()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

std::string MpdServer::command(const std::string& line) {
  int fd = connectTo(socket());
  if (fd < 0) throw std::runtime_error("cannot connect to mpd");
  std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("write");
  std::string answer;
  char buffer[4096];
  // The welcome line, then the answer up to a line that begins with OK or ACK.
  auto done = [&answer] {
    auto body = answer.find('\n');
    if (body == std::string::npos) return false;
    // Appended: GCC 12 at -O3 misreads "\n" + string as an overlapping copy.
    std::string rest = "\n";
    // The leading newline lets an answer with no fields match too: after the welcome line, a bare
    // OK line makes rest equal to newline, OK, newline.
    rest.append(answer, body + 1);
    return rest.ends_with("\nOK\n") || (rest.find("\nACK ") != std::string::npos && rest.ends_with("\n"));
  };
  while (!done()) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A closed connection or a read error ends the loop, and whatever has arrived so far is
    // returned.
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto body = answer.find('\n');
  // Drops the welcome line but keeps the closing OK or ACK line, so a caller can tell success from
  // refusal.
  return body == std::string::npos ? "" : answer.substr(body + 1);
}

std::map<std::string, std::string> MpdServer::status() {
  std::map<std::string, std::string> fields;
  std::istringstream lines(command("status"));
  // Splits at the first colon followed by a space, so "audio: 8000:16:1" becomes audio with the
  // value 8000:16:1. The closing OK line has no such separator and is passed over.
  for (std::string line; std::getline(lines, line);)
    if (auto colon = line.find(": "); colon != std::string::npos)
      fields[line.substr(0, colon)] = line.substr(colon + 2);
  return fields;
}

std::vector<std::string> MpdServer::queueTitles() {
  std::vector<std::string> titles;
  std::istringstream lines(command("playlistinfo"));
  // A song without a title adds no entry, so an index here equals the queue position only when the
  // songs before it have titles.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Title: ", 0) == 0) titles.push_back(line.substr(7));
  return titles;
}

}  // namespace bridge_test
