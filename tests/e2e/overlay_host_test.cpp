// The Host header of a request to listen --http: exactly one, naming this server, its
// host name in any case.
#include "tests/e2e/overlay_support.h"

namespace e2e {
namespace {

class OverlayHost : public OverlayTest {};

// Two kinds of refusal are kept apart: a single Host that names another server gets 421, while two
// Host lines get 400 whatever they name, even the same right value twice.
TEST_F(OverlayHost, OneHostHeaderOfItsOwnInAnyCase) {
  Service service = startOverlay();
  // The local name hides the method port() from here on, its own initializer included, hence
  // this->.
  const std::string port = std::to_string(this->port());
  struct Case {
    const char* what;
    std::string headers;
    int status;
  };
  const Case cases[] = {
      {"its own", "Host: 127.0.0.1:" + port + "\r\n", 200},
      {"its name in capitals", "Host: LOCALHOST:" + port + "\r\n", 200},
      {"its name mixed", "Host: LocalHost:" + port + "\r\n", 200},
      {"another name in capitals", "Host: REBOUND.EXAMPLE:" + port + "\r\n", 421},
      {"its own, then another", "Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n", 400},
      {"another, then its own", "Host: evil.example\r\nHost: 127.0.0.1:" + port + "\r\n", 400},
      {"its own twice", "Host: 127.0.0.1:" + port + "\r\nHost: 127.0.0.1:" + port + "\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* target : {"/", "/status.json"}) {
      // The request is written out raw so that it can carry two Host lines; c.headers already ends
      // its last line with \r\n.
      HttpReply reply = httpExchange(this->port(), std::string("GET ") + target + " HTTP/1.1\r\n" +
                                                       c.headers + "Connection: close\r\n\r\n");
      EXPECT_EQ(reply.status, c.status) << target;
    }
  }
}

}  // namespace
}  // namespace e2e
