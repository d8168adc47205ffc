/*
 * Appends events as JSON lines until a write fails, after which the log stays silent.
 */
#include "sim/host/event_log.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace host {

namespace {

// Mode "w" empties an existing file; "e" keeps the descriptor from programs the host executes.
std::FILE* openLog(const std::string& path) {
  if (path == "-") return stderr;
  std::FILE* f = std::fopen(path.c_str(), "we");
  if (!f) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  return f;
}

}  // namespace

EventLog::EventLog(const std::string& path) : path_(path), file_(openLog(path)) {}

void EventLog::write(const nlohmann::json& event) {
  if (!recording()) return;
  std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard guard(lock_);
  // Looked at again under the lock: another thread may have failed meanwhile, and the failure is
  // reported once.
  if (failed()) return;
  // Cleared so that a stale errno is not reported; a failure that sets none counts as EIO.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size() && std::fflush(file_.get()) == 0)
    return;
  const int why = errno ? errno : EIO;
  failed_.store(true, std::memory_order_relaxed);
  std::fprintf(stderr, "PlayMusic: cannot write events to %s: %s; no more are recorded\n", path_.c_str(),
               std::strerror(why));
}

}  // namespace host
