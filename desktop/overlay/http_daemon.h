// libmicrohttpd's daemon in one RAII type: started on a listening socket it takes over,
// on a thread of its own (epoll), stopped and its socket closed when it goes. Requests
// go to an HttpRoutes on that thread; nothing of them reaches the listener's loop.
//
// Limits, so that no client stalls another or holds memory: at most kMaxConnections at
// once, kRequestMemory for one request's headers (a larger one is refused), a request's
// headers within kHeaderDeadline as a whole, and a connection that moves no byte for
// kIdleSeconds is closed. Near the limit a new connection ends the oldest one still
// sending its headers (connection_watch.h).
#pragma once

#include <microhttpd.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/fd.h"
#include "desktop/overlay/connection_watch.h"

namespace ctl {

class HttpRoutes {
public:
  virtual ~HttpRoutes() = default;
  // Queues the answer to one request (MHD_queue_response) on the daemon's thread.
  virtual MHD_Result answer(MHD_Connection* connection, std::string_view method, std::string_view url) = 0;
};

// What a test may make smaller, to show a bound without thousands of connections.
struct HttpLimits {
  static constexpr unsigned kMaxConnections = 4096;
  static constexpr std::chrono::milliseconds kHeaderDeadline{5000};
  unsigned maxConnections = kMaxConnections;
  std::chrono::milliseconds headerDeadline = kHeaderDeadline;
};

class HttpDaemon {
public:
  static constexpr unsigned kMaxConnections = HttpLimits::kMaxConnections;
  static constexpr std::size_t kRequestMemory = 16 * 1024;
  static constexpr unsigned kIdleSeconds = 30;
  static constexpr std::chrono::milliseconds kHeaderDeadline = HttpLimits::kHeaderDeadline;

  // Throws ToolError when libmicrohttpd cannot start.
  HttpDaemon(sim::UniqueFd listening, HttpRoutes& routes, HttpLimits limits = {});
  HttpDaemon(const HttpDaemon&) = delete;
  HttpDaemon& operator=(const HttpDaemon&) = delete;

private:
  struct Stop {
    void operator()(MHD_Daemon* daemon) const noexcept { MHD_stop_daemon(daemon); }
  };
  static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char* uploadData, std::size_t* uploadSize,
                              void** requestState);
  static void onConnection(void* cls, MHD_Connection* connection, void** socketState,
                           MHD_ConnectionNotificationCode code);
  static void onCompleted(void* cls, MHD_Connection* connection, void** requestState,
                          MHD_RequestTerminationCode code);

  HttpRoutes& routes_;
  ConnectionWatch watch_;  // before the daemon: it outlives its callbacks
  std::unique_ptr<MHD_Daemon, Stop> daemon_;
};

// Queues `body` with `status` and `type`, and the headers every answer carries (the
// content security policy, no sniffing, no caching, no referrer); copies `body`.
MHD_Result answerText(MHD_Connection* connection, unsigned status, std::string_view type,
                      std::string_view body);
// The same headers on a response made elsewhere, which is queued and released.
MHD_Result answerWith(MHD_Connection* connection, unsigned status, std::string_view type,
                      MHD_Response* response);

}  // namespace ctl
