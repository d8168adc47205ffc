// Which of the HTTP server's connections are still sending a request's headers, and for
// how long: one whose headers take longer than the deadline as a whole is ended (a
// client sending a byte every few seconds is never idle, so an idle timeout alone keeps
// it forever), and near the connection limit each new connection ends the oldest that
// has not finished its headers, so that a page load still gets in while others hold
// the limit. Every client is on loopback: an address says nothing, age does.
//
// A connection is ended by shutting its socket down: the daemon then sees it end and
// closes it itself, so no descriptor is closed behind its back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace ctl {

class ConnectionWatch {
public:
  using Clock = std::chrono::steady_clock;

  // `roomAt`: from this many connections on, a new one ends the oldest unfinished.
  ConnectionWatch(std::chrono::milliseconds headerDeadline, std::size_t roomAt);
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // From the daemon's thread. `key` names the connection; `fd` is its socket, open until
  // closed() returns.
  void opened(const void* key, int fd);
  void headersDone(const void* key);  // its request is being answered
  void requestDone(const void* key);  // a kept-alive connection waits for headers again
  void closed(const void* key);

private:
  struct Waiting {
    int fd;
    Clock::time_point since;
  };
  void run();
  // Locking: mutex_.
  void endOldest_nolock();
  void wait_nolock(const void* key, int fd);

  std::chrono::milliseconds deadline_;
  std::size_t roomAt_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<const void*, int> open_;  // every connection's socket; Locking: mutex_
  // The connections sending headers, oldest first, and where each is; Locking: mutex_.
  std::list<std::pair<const void*, Waiting>> waiting_;
  std::map<const void*, std::list<std::pair<const void*, Waiting>>::iterator> where_;
  bool stopping_ = false;  // Locking: mutex_
  std::thread thread_;
};

}  // namespace ctl
