// The /status.json answers of listen --http being sent: each reads the status book's
// shared rendering as its connection takes the bytes, none holds a copy of it, so an
// answer costs the same however large the state. A client that asks and never reads
// holds a rendering alive: at most kMaxReaders do, and past them a new answer ends the
// oldest, whose rendering goes at once (its connection is closed when it is next written
// to, or when it has been idle too long).
//
// Locking: one mutex guards the readers; the daemon's callbacks take it on its thread.
#pragma once

#include <microhttpd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/state/status_rendering.h"

namespace ctl {

class StatusResponses {
public:
  static constexpr std::size_t kMaxReaders = 16;

  StatusResponses() = default;
  StatusResponses(const StatusResponses&) = delete;
  StatusResponses& operator=(const StatusResponses&) = delete;

  // A response that reads `rendering` at `now`; null when libmicrohttpd cannot make one.
  // On the daemon's thread, inside its request callback.
  MHD_Response* open(std::shared_ptr<const StatusRendering> rendering, StatusRendering::Time now);

private:
  struct Reader {
    StatusResponses* owner;
    std::uint64_t number;
    std::optional<StatusRendering::Reader> reader;  // none once ended
  };

  static ssize_t read(void* cls, std::uint64_t position, char* buffer, std::size_t max);
  static void release(void* cls);

  std::mutex mutex_;
  std::map<std::uint64_t, Reader*> readers_;  // the ones holding a rendering, by number
  std::uint64_t opened_ = 0;
};

}  // namespace ctl
