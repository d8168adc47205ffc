// A machine-readable record of what the host itself did: one JSON object a line,
// flushed, so that a test or the demo can follow along and check the service's view
// against the host's. Safe from any thread. A log without a file records nothing.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace host {

class EventLog {
public:
  EventLog() = default;
  // "-" is standard error. Throws std::runtime_error when the file cannot be opened.
  explicit EventLog(const std::string& path);

  // Whether events go anywhere: callers on busy paths skip building an event when not.
  bool recording() const noexcept { return file_ != nullptr; }
  void write(const nlohmann::json& event);

private:
  struct Close {
    void operator()(std::FILE* f) const noexcept {
      if (f != stderr) std::fclose(f);
    }
  };
  std::mutex lock_;
  std::unique_ptr<std::FILE, Close> file_;  // set once, at construction; writes under lock_
};

}  // namespace host
