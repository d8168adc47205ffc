// Where listen --http serves and the Host headers it answers to: loopback unless asked
// twice, and only its own names, in any case, or an address of the machine's own.
#include <gtest/gtest.h>

#include "desktop/overlay/http_address.h"
#include "desktop/shared/command_line.h"

namespace {

// Checks the two steps that decide who may reach the HTTP server: parseHttpAddress turns the
// option's text into a host and a wildcard flag or throws UsageError, and hostAllowed then judges
// a request's Host header against the list allowedHosts makes from that address. Both tests are
// tables with one row per input, and each row is named in the trace when it fails.
TEST(HttpAddress, AnAddressIsLoopbackUnlessConfirmed) {
  struct Case {
    const char* text;
    bool allowRemote;
    const char* host;  // null: refused
    bool wildcard;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", false, "127.0.0.1", false},
      {"localhost:0", false, "127.0.0.1", false},
      {"[::1]:80", false, "[::1]", false},
      {"127.8.9.10:1", false, "127.8.9.10", false},
      {"0.0.0.0:80", false, nullptr, false},
      {"0.0.0.0:80", true, "0.0.0.0", true},
      {"[::]:80", true, "[::]", true},
      {"192.0.2.1:80", false, nullptr, false},
      {"example.com:80", true, nullptr, false},
      {"127.0.0.1", false, nullptr, false},
      {"127.0.0.1:65536", false, nullptr, false},
      {"127.0.0.1:-1", false, nullptr, false},
      {"127.0.0.1:8O", false, nullptr, false},
      {"[::1:80", false, nullptr, false},
      {":80", false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.host) {
      EXPECT_THROW(ctl::parseHttpAddress(c.text, c.allowRemote), ctl::UsageError);
      continue;
    }
    ctl::HttpAddress address = ctl::parseHttpAddress(c.text, c.allowRemote);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.wildcard, c.wildcard);
  }
}

TEST(HttpAddress, OnlyItsOwnHostNamesInAnyCase) {
  struct Case {
    const char* address;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", "127.0.0.1:8080", true},
      {"127.0.0.1:8080", "localhost:8080", true},
      {"127.0.0.1:8080", "LOCALHOST:8080", true},
      {"127.0.0.1:8080", "LocalHost:8080", true},
      {"127.0.0.1:8080", "[::1]:8080", true},
      {"127.0.0.1:8080", "localhost:8081", false},
      {"127.0.0.1:8080", "localhost", false},
      {"127.0.0.1:8080", "rebound.example:8080", false},
      {"127.0.0.1:8080", "REBOUND.EXAMPLE:8080", false},
      {"127.0.0.1:8080", "127.0.0.2:8080", false},
      {"127.0.0.1:8080", "127.0.0.1:8080 ", false},
      {"127.0.0.1:8080", "", false},
      {"0.0.0.0:8080", "10.1.2.3:8080", true},
      {"0.0.0.0:8080", "[FE80::1]:8080", true},
      {"0.0.0.0:8080", "10.1.2.3:8081", false},
      {"0.0.0.0:8080", "printer.local:8080", false},
      {"192.0.2.7:8080", "192.0.2.7:8080", true},
      {"192.0.2.7:8080", "192.0.2.8:8080", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " Host: " + c.host);
    ctl::HttpAddress address = ctl::parseHttpAddress(c.address, true);
    EXPECT_EQ(ctl::hostAllowed(c.host, ctl::allowedHosts(address, 8080), address.wildcard, 8080), c.allowed);
  }
}

}  // namespace
