/*
 * Ends connections that are slow with their headers, from one thread that sleeps until the oldest
 * waiting one falls due. Waiting connections sit in a list ordered by start time, with a map of
 * iterators into it, so the next to expire is at the front and another is removed without a
 * search. One mutex guards both, and the _nolock methods need it held.
 */
#include "desktop/overlay/connection_watch.h"

#include <sys/socket.h>

namespace ctl {

ConnectionWatch::ConnectionWatch(std::chrono::milliseconds headerDeadline, std::size_t roomAt)
    : deadline_(headerDeadline), roomAt_(roomAt), thread_([this] { run(); }) {}

ConnectionWatch::~ConnectionWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ConnectionWatch::opened(const void* key, int fd) {
  std::lock_guard lock(mutex_);
  open_[key] = fd;
  // Room is made before the new connection joins the list, so it cannot end itself.
  if (open_.size() >= roomAt_) endOldest_nolock();
  wait_nolock(key, fd);
}

void ConnectionWatch::headersDone(const void* key) {
  std::lock_guard lock(mutex_);
  if (auto it = where_.find(key); it != where_.end()) {
    waiting_.erase(it->second);
    where_.erase(it);
  }
}

void ConnectionWatch::requestDone(const void* key) {
  std::lock_guard lock(mutex_);
  // A second node for the same key would leave the first with no iterator to remove it by.
  if (auto it = open_.find(key); it != open_.end() && !where_.contains(key)) wait_nolock(key, it->second);
}

void ConnectionWatch::closed(const void* key) {
  std::lock_guard lock(mutex_);
  open_.erase(key);
  if (auto it = where_.find(key); it != where_.end()) {
    waiting_.erase(it->second);
    where_.erase(it);
  }
}

void ConnectionWatch::wait_nolock(const void* key, int fd) {
  waiting_.emplace_back(key, Waiting{fd, Clock::now()});
  where_[key] = std::prev(waiting_.end());
  // The watch sleeps a whole deadline while nothing waits: it is woken for the first.
  if (waiting_.size() == 1) wake_.notify_one();
}

// Ended once: it leaves the list, and the daemon's close follows.
void ConnectionWatch::endOldest_nolock() {
  if (waiting_.empty()) return;
  // `key` refers into the front node, so the map entry must go before the node does.
  auto& [key, oldest] = waiting_.front();
  ::shutdown(oldest.fd, SHUT_RDWR);
  where_.erase(key);
  waiting_.pop_front();
}

void ConnectionWatch::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    while (!waiting_.empty() && Clock::now() - waiting_.front().second.since >= deadline_) endOldest_nolock();
    auto next = waiting_.empty() ? Clock::now() + deadline_ : waiting_.front().second.since + deadline_;
    wake_.wait_until(lock, next);
  }
}

}  // namespace ctl
