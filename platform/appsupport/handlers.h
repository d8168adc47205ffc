// Private to AppSupport: a center's message handlers, by message name, and who hears of
// the messages that reach none (service_diagnostics.h).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/appsupport/service_diagnostics.h"
#include "platform/runtime/class.h"

namespace appsupport::detail {

struct Handler {
  objc::Id target;  // held strongly: a handler never outlives what it calls
  SEL selector;
};

class HandlerTable {
public:
  // Locking: takes lock_.
  void set(const std::string& message, Handler handler) {
    std::lock_guard guard(lock_);
    byMessage_.insert_or_assign(message, std::move(handler));
  }
  // A copy, so the caller calls it outside the lock. Locking: takes lock_.
  std::optional<Handler> find(const std::string& message) {
    std::lock_guard guard(lock_);
    auto it = byMessage_.find(message);
    if (it == byMessage_.end()) return std::nullopt;
    return it->second;
  }

  // Locking: takes lock_.
  void setIgnoredHandler(IgnoredMessageHandler onIgnored) {
    std::lock_guard guard(lock_);
    onIgnored_ = std::move(onIgnored);
  }
  // A copy, as find() gives. Locking: takes lock_.
  IgnoredMessageHandler ignoredHandler() {
    std::lock_guard guard(lock_);
    return onIgnored_;
  }

private:
  std::mutex lock_;
  std::map<std::string, Handler, std::less<>> byMessage_;  // lock_
  IgnoredMessageHandler onIgnored_;                        // lock_
};

}  // namespace appsupport::detail
