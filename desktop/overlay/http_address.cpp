/*
 * Turns the --http text into a socket address, opens the listening socket there and decides which
 * Host headers to accept. parseHttpAddress() fills an HttpAddress whose loopback and wildcard
 * flags steer the later steps, and listenAt() binds it and reports the port. allowedHosts() and
 * hostAllowed() need that reported port, not the one asked for, since a 0 is replaced by a free
 * one.
 */
#include "desktop/overlay/http_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "desktop/shared/command_line.h"

namespace ctl {

namespace {

// from_chars skips no blanks and stops at the first character that is not a digit, so the end
// check refuses "80x" and the range check "70000", which still fits an unsigned. `whole` only
// serves the message.
std::uint16_t parsePort(std::string_view text, std::string_view whole) {
  unsigned port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port > 65535)
    throw UsageError("listen: --http needs ADDRESS:PORT with a port of 0 to 65535, not \"" +
                     std::string(whole) + "\"");
  return static_cast<std::uint16_t>(port);
}

bool fillIpv4(const std::string& host, std::uint16_t port, HttpAddress& address) {
  sockaddr_in in{};
  if (::inet_pton(AF_INET, host.c_str(), &in.sin_addr) != 1) return false;
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  std::memcpy(&address.socket, &in, sizeof in);
  address.length = sizeof in;
  address.host = host;
  address.loopback = (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  address.wildcard = in.sin_addr.s_addr == htonl(INADDR_ANY);
  return true;
}

bool fillIpv6(const std::string& host, std::uint16_t port, HttpAddress& address) {
  sockaddr_in6 in{};
  if (::inet_pton(AF_INET6, host.c_str(), &in.sin6_addr) != 1) return false;
  in.sin6_family = AF_INET6;
  in.sin6_port = htons(port);
  std::memcpy(&address.socket, &in, sizeof in);
  address.length = sizeof in;
  // The brackets are put back because a port's colon after a bare IPv6 address could not be told
  // from the address's own.
  address.host = "[" + host + "]";
  address.loopback = IN6_IS_ADDR_LOOPBACK(&in.sin6_addr);
  address.wildcard = IN6_IS_ADDR_UNSPECIFIED(&in.sin6_addr);
  return true;
}

// ":PORT". Appended, not concatenated: GCC 12 at -O3 takes ":" + std::to_string(port)
// for an overlapping copy and fails the release build.
std::string portSuffix(std::uint16_t port) {
  std::string suffix(1, ':');
  suffix.append(std::to_string(port));
  return suffix;
}

// Changes ASCII letters only, whatever the locale, and leaves other bytes as they are.
std::string lowered(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

bool isIpLiteral(std::string_view host) {
  std::string text(host);
  in6_addr any{};
  // Longer than 2, so that "[]" is not taken for a bracketed address. An IPv6 address without
  // brackets goes to the IPv4 test and fails it.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    return ::inet_pton(AF_INET6, text.substr(1, text.size() - 2).c_str(), &any) == 1;
  return ::inet_pton(AF_INET, text.c_str(), &any) == 1;
}

}  // namespace

HttpAddress parseHttpAddress(std::string_view text, bool allowRemote) {
  // The last colon, since IPv6 has its own: "[::1]:8080" splits at index 5 into "[::1]" and
  // "8080". Without brackets, "::1:8080" leaves "::1", which is tried as IPv4 and refused.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos)
    throw UsageError("listen: --http needs ADDRESS:PORT, not \"" + std::string(text) + "\"");
  std::string host(text.substr(0, colon));
  std::uint16_t port = parsePort(text.substr(colon + 1), text);
  if (host == "localhost") host = "127.0.0.1";
  HttpAddress address;
  bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  bool parsed =
      bracketed ? fillIpv6(host.substr(1, host.size() - 2), port, address) : fillIpv4(host, port, address);
  if (!parsed)
    throw UsageError("listen: --http needs an IP address (127.0.0.1, [::1]) before the port, not \"" +
                     std::string(text) + "\"");
  if (!address.loopback && !allowRemote)
    throw UsageError("listen: --http " + std::string(text) +
                     " is not a loopback address: other machines could read it; add "
                     "--http-allow-remote to serve there anyway");
  return address;
}

namespace {

std::uint16_t portOf(const sockaddr_storage& socket) {
  return ntohs(socket.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&socket)->sin6_port
                                            : reinterpret_cast<const sockaddr_in*>(&socket)->sin_port);
}

}  // namespace

std::pair<sim::UniqueFd, std::uint16_t> listenAt(const HttpAddress& address) {
  const auto* where = reinterpret_cast<const sockaddr*>(&address.socket);
  sim::UniqueFd fd{::socket(where->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  if (!fd) throw ToolError(std::string("cannot open a socket for --http: ") + std::strerror(errno));
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // An IPv6 socket, [::] included, then takes no IPv4 clients, whatever the system's default.
  if (where->sa_family == AF_INET6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(fd.get(), where, address.length) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
    // Kept at once, as building the message may change errno.
    const int why = errno;
    throw ToolError("cannot serve --http at " + address.host + portSuffix(portOf(address.socket)) + ": " +
                    std::strerror(why));
  }
  // The kernel is asked which port it bound, which is how a port of 0 becomes a real one.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
  return {std::move(fd), portOf(bound)};
}

std::vector<std::string> allowedHosts(const HttpAddress& address, std::uint16_t port) {
  std::string suffix = portSuffix(port);
  std::vector<std::string> hosts{"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix};
  // A wildcard address is no single host to list; hostAllowed() handles it by a rule of its own.
  if (!address.loopback && !address.wildcard) hosts.push_back(address.host + suffix);
  return hosts;
}

bool hostAllowed(std::string_view header, const std::vector<std::string>& allowed, bool wildcard,
                 std::uint16_t port) {
  // A host name is the same in any case (RFC 3986); digits, brackets and colons have none.
  std::string host = lowered(header);
  if (std::any_of(allowed.begin(), allowed.end(),
                  [&](const std::string& own) { return lowered(own) == host; }))
    return true;
  if (!wildcard) return false;
  std::string suffix = portSuffix(port);
  // A bare ":8080" fails the size test. Otherwise what stands before the suffix must be an IP
  // literal, which keeps out DNS names.
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
  return isIpLiteral(std::string_view(host).substr(0, host.size() - suffix.size()));
}

}  // namespace ctl
