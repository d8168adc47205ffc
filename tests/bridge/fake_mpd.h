// A fake MPD of the tests' own on a unix socket: it greets as MPD 0.23 and answers each
// command line with what the test's script says, so that a test can send what a real
// MPD never would (a chunk that claims 4 GB, a line of 10 MB, a reply cut short) or
// change its answers at a moment of its choosing. One connection at a time, served on a
// thread of its own; every command received is logged.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bridge_test {

struct FakeReply {
  std::string bytes;  // written as they are; nothing for a command left unanswered (idle)
  enum class Then { Serve, Close, Hang } then = Then::Serve;  // Hang: never answer again
};

class FakeMpd {
public:
  // `script` gets each command line (without its newline) and the connection's number,
  // counted from 1. Called on the server's thread.
  using Script = std::function<FakeReply(const std::string& command, int connection)>;
  FakeMpd(std::string socketPath, Script script);
  ~FakeMpd();
  FakeMpd(const FakeMpd&) = delete;
  FakeMpd& operator=(const FakeMpd&) = delete;

  struct Received {
    int connection;
    std::string command;
  };
  std::vector<Received> received();
  // Waits until `done` holds for what has been received; false when `timeout` passes.
  bool waitFor(const std::function<bool(const std::vector<Received>&)>& done,
               std::chrono::milliseconds timeout);

  // The answers of a well-behaved MPD with a queue of songs 1, 2 and 3 ("Title N",
  // "Album Artist N", file "dir/N.flac"), song `current` playing: for a script to fall
  // back on. No pictures: readpicture answers without one, albumart with an ACK.
  static FakeReply usual(const std::string& command, unsigned current = 1);
  static std::string song(unsigned id, const std::string& title);

private:
  void run();
  void serve(int client, int connection);
  bool writeAll(int client, const std::string& bytes);

  std::string path_;
  Script script_;
  int listener_ = -1;
  int stop_ = -1;  // an eventfd
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Received> received_;  // lock_
  std::thread thread_;
};

// Whether a received command starts with `prefix`.
bool startsWith(const FakeMpd::Received& r, const std::string& prefix);

}  // namespace bridge_test
