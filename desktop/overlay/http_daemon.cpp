#include "desktop/overlay/http_daemon.h"

#include <cstring>

#include "desktop/overlay/overlay_page.h"
#include "desktop/shared/command_line.h"

namespace ctl {

namespace {

// Paths are matched as they came: none of this server's has a character a client would
// escape, and an escaped one (%2e%2e, %00) then matches nothing instead of something.
std::size_t keepEscapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

}  // namespace

HttpDaemon::HttpDaemon(sim::UniqueFd listening, HttpRoutes& routes) {
  // Not MHD_USE_ERROR_LOG: a client's mistakes are answered, not logged by the listener.
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
  daemon_.reset(MHD_start_daemon(flags, 0, nullptr, nullptr, onRequest, &routes,      //
                                 MHD_OPTION_LISTEN_SOCKET, listening.get(),           //
                                 MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,        //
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
  return static_cast<HttpRoutes*>(cls)->answer(connection, method, url);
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
