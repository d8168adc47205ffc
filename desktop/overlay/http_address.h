// Where listen --http serves: an IP address and a port, loopback unless the user asked
// twice (the address and --http-allow-remote), and the Host headers it answers to, so
// that a page on another site cannot reach it through a name of its own (DNS rebinding).
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/fd.h"

namespace ctl {

struct HttpAddress {
  sockaddr_storage socket{};
  socklen_t length = 0;
  std::string host;  // as it goes in a URL: 127.0.0.1, [::1]
  bool loopback = false;
  bool wildcard = false;  // 0.0.0.0 or [::]
};

// "127.0.0.1:8080", "[::1]:8080", "localhost:8080"; port 0 picks a free one. Throws
// UsageError for anything else, and for an address off loopback without `allowRemote`.
HttpAddress parseHttpAddress(std::string_view text, bool allowRemote);

// A socket listening at `address`, and its port. Throws ToolError saying why not.
std::pair<sim::UniqueFd, std::uint16_t> listenAt(const HttpAddress& address);

// The Host header values a request may carry: 127.0.0.1:PORT, localhost:PORT,
// [::1]:PORT, and the address itself when it is another (confirmed) one.
std::vector<std::string> allowedHosts(const HttpAddress& address, std::uint16_t port);

// Whether the Host header `header` is one of `allowed`, in any case, or, on a wildcard
// address, any IP literal with the port: a request to one of the machine's own
// addresses, never to a name.
bool hostAllowed(std::string_view header, const std::vector<std::string>& allowed, bool wildcard,
                 std::uint16_t port);

}  // namespace ctl
