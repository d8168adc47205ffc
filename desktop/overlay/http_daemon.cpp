#include "desktop/overlay/http_daemon.h"

#include <algorithm>
#include <cstring>

#include "desktop/overlay/overlay_page.h"
#include "desktop/shared/command_line.h"

namespace ctl {

namespace {

// Paths are matched as they came: none of this server's has a character a client would
// escape, and an escaped one (%2e%2e, %00) then matches nothing instead of something.
std::size_t keepEscapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

// Room is made a little before the limit, so that the connections arriving while the
// oldest are being ended still get in.
std::size_t roomAt(unsigned maxConnections) { return maxConnections - std::max(1U, maxConnections / 256); }

}  // namespace

HttpDaemon::HttpDaemon(sim::UniqueFd listening, HttpRoutes& routes, HttpLimits limits)
    : routes_(routes), watch_(limits.headerDeadline, roomAt(limits.maxConnections)) {
  // Not MHD_USE_ERROR_LOG: a client's mistakes are answered, not logged by the listener.
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
  daemon_.reset(MHD_start_daemon(flags, 0, nullptr, nullptr, onRequest, this,         //
                                 MHD_OPTION_LISTEN_SOCKET, listening.get(),           //
                                 MHD_OPTION_CONNECTION_LIMIT, limits.maxConnections,  //
                                 MHD_OPTION_NOTIFY_CONNECTION, onConnection, this,    //
                                 MHD_OPTION_NOTIFY_COMPLETED, onCompleted, this,      //
                                 MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestMemory,  //
                                 MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,         //
                                 MHD_OPTION_UNESCAPE_CALLBACK, keepEscapes, nullptr,  //
                                 MHD_OPTION_END));
  if (!daemon_) throw ToolError("cannot start the HTTP server (libmicrohttpd)");
  listening.release();  // the daemon closes it when it stops
}

MHD_Result HttpDaemon::onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                 const char*, const char*, std::size_t* uploadSize, void**) {
  // A body is never read: the answer goes before it, and the daemon then closes.
  *uploadSize = 0;
  auto* daemon = static_cast<HttpDaemon*>(cls);
  daemon->watch_.headersDone(connection);
  return daemon->routes_.answer(connection, method, url);
}

void HttpDaemon::onConnection(void* cls, MHD_Connection* connection, void**,
                              MHD_ConnectionNotificationCode code) {
  ConnectionWatch& watch = static_cast<HttpDaemon*>(cls)->watch_;
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    watch.closed(connection);
    return;
  }
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info) watch.opened(connection, info->connect_fd);
}

void HttpDaemon::onCompleted(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
  static_cast<HttpDaemon*>(cls)->watch_.requestDone(connection);
}

MHD_Result answerWith(MHD_Connection* connection, unsigned status, std::string_view type,
                      MHD_Response* response) {
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(type).c_str());
  MHD_add_response_header(response, "Content-Security-Policy", overlayContentSecurityPolicy().c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result answerText(MHD_Connection* connection, unsigned status, std::string_view type,
                      std::string_view body) {
  auto* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  return answerWith(connection, status, type, response);
}

}  // namespace ctl
