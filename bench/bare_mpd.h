// The bridge's baseline: a bare MPD client, libmpdclient's blocking calls, that does for
// one change what the bridge does: wakes from `idle`, asks `status`, the next song's tags
// and its embedded picture, fits the picture (the cover path the bridge uses), and sends
// one sd-bus one-way message laid out as the messaging center's to a receiver.
#pragma once

#include <mpd/client.h>

#include <memory>
#include <string>

#include "bench/bare_bus.h"

namespace bench::bare {

struct FreeConnection {
  void operator()(mpd_connection* c) const noexcept { mpd_connection_free(c); }
};
using Connection = std::unique_ptr<mpd_connection, FreeConnection>;

// A connection to the MPD on `socket`; throws when there is none.
Connection connectMpd(const std::string& socket);

class MpdClient {
public:
  // Connected to `socket`, waiting in `idle`; it sends to `receiver` on the session bus.
  MpdClient(const std::string& socket, std::string receiver);

  // Waits for MPD's next change (blocking), then announces the next song as the bridge
  // would and goes back into `idle`. Throws when MPD's answers are not what they must be.
  void announceNextChange();

private:
  Connection mpd_;
  Bus bus_;
  std::string receiver_;
};

}  // namespace bench::bare
