/*
 * Appends events to a single vector under a mutex; readers get a copy, which they can walk while
 * other threads go on recording.
 */
#include "tests/library/support/event_log.h"

#include <mutex>

namespace fakes {
namespace {

struct Log {
  std::mutex lock;
  std::vector<std::string> events;
};

Log& log() {
  // Never deleted, so a thread that records during process exit still finds it.
  static Log* l = new Log;
  return *l;
}

}  // namespace

void record(std::string event) {
  std::lock_guard guard(log().lock);
  log().events.push_back(std::move(event));
}

std::vector<std::string> events() {
  std::lock_guard guard(log().lock);
  return log().events;
}

void clearEvents() {
  std::lock_guard guard(log().lock);
  log().events.clear();
}

}  // namespace fakes
