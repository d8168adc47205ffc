#include "sim/host/event_log.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace host {

namespace {

std::FILE* openLog(const std::string& path) {
  if (path == "-") return stderr;
  std::FILE* f = std::fopen(path.c_str(), "we");
  if (!f) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  return f;
}

}  // namespace

EventLog::EventLog(const std::string& path) : file_(openLog(path)) {}

void EventLog::write(const nlohmann::json& event) {
  if (!recording()) return;
  std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard guard(lock_);
  std::fputs(line.c_str(), file_.get());
  std::fflush(file_.get());
}

}  // namespace host
