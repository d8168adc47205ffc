/*
 * Plays the server's side of MPD's line protocol on a unix socket, with the test's script choosing
 * each answer. The constructor listens and starts a thread, which accepts one client at a time,
 * splits its bytes into lines, logs each line and writes the script's reply. The test reads that
 * log from its own thread, so both sides take lock_ for it. The destructor signals stop_, which
 * the thread's polls watch beside their socket.
 */
#include "tests/bridge/fake_mpd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace bridge_test {

FakeMpd::FakeMpd(std::string socketPath, Script script)
    : path_(std::move(socketPath)), script_(std::move(script)) {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||  // NOLINT
      ::listen(listener_, 4) != 0)
    throw std::runtime_error("fake MPD: cannot listen on " + path_);
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, since run() uses both descriptors at once.
  thread_ = std::thread([this] { run(); });
}

FakeMpd::~FakeMpd() {
  // Nothing reads stop_, so it stays readable and ends the poll in run(), serve() or writeAll(),
  // whichever comes next. The thread uses both descriptors until the join, so they are closed
  // after it.
  std::uint64_t one = 1;
  (void)!::write(stop_, &one, sizeof one);
  thread_.join();
  ::close(stop_);
  ::close(listener_);
  ::unlink(path_.c_str());
}

std::vector<FakeMpd::Received> FakeMpd::received() {
  std::lock_guard guard(lock_);
  return received_;
}

bool FakeMpd::waitFor(const std::function<bool(const std::vector<Received>&)>& done,
                      std::chrono::milliseconds timeout) {
  // done runs with lock_ held, so it must not call received(), which locks it again. It is tried
  // before any waiting, so commands already logged count.
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout, [&] { return done(received_); });
}

void FakeMpd::run() {
  for (int connection = 1;; ++connection) {
    pollfd fds[] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    serve(client, connection);
    ::close(client);
  }
}

// Until the client goes, the script says to close, or the test ends.
void FakeMpd::serve(int client, int connection) {
  if (!writeAll(client, "OK MPD 0.23.5\n")) return;
  std::string pending;
  bool hanging = false;
  for (;;) {
    pollfd fds[] = {{client, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
    char buffer[4096];
    ssize_t n = ::read(client, buffer, sizeof buffer);
    if (n <= 0) return;
    // Goes on reading and discarding, so that the client's leaving is still noticed.
    if (hanging) continue;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      {
        // Logged before the script runs, so a test can see a command ahead of its answer. The lock
        // ends with this block, leaving the script free to call received().
        std::lock_guard guard(lock_);
        received_.push_back({connection, command});
      }
      changed_.notify_all();
      FakeReply reply = script_(command, connection);
      if (!writeAll(client, reply.bytes) || reply.then == FakeReply::Then::Close) return;
      if (reply.then == FakeReply::Then::Hang) {
        hanging = true;
        break;
      }
    }
  }
}

// False when the client went away or the test ends first.
bool FakeMpd::writeAll(int client, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    pollfd fds[] = {{client, POLLOUT, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return false;
    // MSG_DONTWAIT turns a full socket buffer into EAGAIN and another poll, which also watches
    // stop_; MSG_NOSIGNAL keeps a departed client from killing the test with SIGPIPE.
    ssize_t n = ::send(client, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::string FakeMpd::song(unsigned id, const std::string& title) {
  return "file: dir/" + std::to_string(id) + ".flac\nLast-Modified: 2024-01-01T00:00:00Z\nTitle: " + title +
         "\nAlbumArtist: Album Artist " + std::to_string(id) + "\nPos: " + std::to_string(id - 1) +
         "\nId: " + std::to_string(id) + "\n";
}

FakeReply FakeMpd::usual(const std::string& command, unsigned current) {
  auto is = [&command](const char* word) { return command.rfind(word, 0) == 0; };
  if (is("status")) {
    std::string s =
        "volume: -1\nrepeat: 0\nrandom: 0\nsingle: 0\nconsume: 0\nplaylist: 2\nplaylistlength: 3\n"
        "state: play\nsong: " +
        std::to_string(current - 1) + "\nsongid: " + std::to_string(current) + "\n";
    // Positions count from 0 and ids from 1: current 1 gives song 0, nextsong 1 and nextsongid 2;
    // current 3 is last and names no next.
    if (current < 3)
      s += "nextsong: " + std::to_string(current) + "\nnextsongid: " + std::to_string(current + 1) + "\n";
    return {s + "OK\n"};
  }
  if (is("playlistid ")) {
    std::string arg = command.substr(11);
    // The id may come quoted: "2" loses its first quote here, and stoul stops at the second.
    if (!arg.empty() && arg.front() == '"') arg = arg.substr(1);
    unsigned id = static_cast<unsigned>(std::stoul(arg));
    if (id < 1 || id > 3) return {"ACK [50@0] {playlistid} No such song\n"};
    return {song(id, "Title " + std::to_string(id)) + "OK\n"};
  }
  if (is("idle")) return {""};
  if (is("albumart")) return {"ACK [50@0] {albumart} No file exists\n"};
  return {"OK\n"};  // binarylimit, noidle, readpicture (no picture), deleteid, password
}

bool startsWith(const FakeMpd::Received& r, const std::string& prefix) {
  return r.command.rfind(prefix, 0) == 0;
}

}  // namespace bridge_test
