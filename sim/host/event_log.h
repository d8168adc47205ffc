// A machine-readable record of what the host itself did: one JSON object a line,
// flushed, so that a test or the demo can follow along and check the service's view
// against the host's. Safe from any thread. A log without a file records nothing. A
// write that fails (a full disk, /dev/full) is said once on standard error, the log
// records nothing more, and failed() tells the host to end with an error.
#pragma once

#include <atomic>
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
  bool recording() const noexcept { return file_ != nullptr && !failed(); }
  void write(const nlohmann::json& event);
  bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }

private:
  struct Close {
    void operator()(std::FILE* f) const noexcept {
      if (f != stderr) std::fclose(f);
    }
  };
  std::mutex lock_;
  std::string path_;
  std::unique_ptr<std::FILE, Close> file_;  // set once, at construction; writes under lock_
  std::atomic<bool> failed_{false};
};

}  // namespace host
