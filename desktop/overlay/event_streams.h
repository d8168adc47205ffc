// The open /events streams of listen --http (Server-Sent Events), each one a
// libmicrohttpd response read by its daemon's thread. A stream with nothing to send is
// suspended, so that it costs nothing; publish() appends an event to every stream and
// resumes the ones waiting. A client that does not read its stream gets at most
// kMaxPendingBytes kept for it, then its stream is ended. Past kMaxStreams, a new stream
// ends the oldest: a suspended connection whose client has gone is only noticed when
// something is written to it, and those must not keep a new page from its events.
//
// Locking: one mutex guards the streams; publish(), heartbeat() and endAll() take it from
// any thread, the daemon's callbacks take it on its thread. Only a suspended connection
// is resumed, under that mutex: libmicrohttpd closes none while it is suspended.
#pragma once

#include <microhttpd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace ctl {

class EventStreams {
public:
  static constexpr std::size_t kMaxStreams = 128;
  static constexpr std::size_t kMaxPendingBytes = 256 * 1024;

  EventStreams() = default;
  EventStreams(const EventStreams&) = delete;
  EventStreams& operator=(const EventStreams&) = delete;

  // A response for a new stream on `connection` that begins with `first` (the events
  // that bring a new page up to date); null after endAll().
  // On the daemon's thread, inside its request callback.
  MHD_Response* open(MHD_Connection* connection, std::string first);
  // Sends `event` (whole "event:"/"data:" lines and the blank line) on every stream.
  void publish(const std::string& event);
  // A comment on every stream, so that a client gone away is noticed (a suspended
  // connection is not watched) and a quiet stream is not taken for dead.
  void heartbeat();
  // Ends every stream and refuses new ones: before the daemon stops, which must find
  // none suspended.
  void endAll();

private:
  struct Stream {
    EventStreams* owner;
    MHD_Connection* connection;
    std::uint64_t number;  // in the order the streams opened
    std::string pending;
    std::size_t sent = 0;  // of `pending`
    bool suspended = false;
    bool overflowed = false;
    bool ending = false;
  };

  static ssize_t read(void* cls, std::uint64_t position, char* buffer, std::size_t max);
  static void release(void* cls);
  void append_nolock(Stream& stream, const std::string& text);
  void end_nolock(Stream& stream);
  // Ends the oldest streams still going until fewer than kMaxStreams are.
  void makeRoom_nolock();

  std::mutex mutex_;
  std::map<std::uint64_t, Stream*> streams_;  // by number
  std::size_t going_ = 0;                     // streams not ending
  std::uint64_t opened_ = 0;
  bool ended_ = false;
};

}  // namespace ctl
