// The apps a sink keeps something for, by how lately each was heard from. Any bus client
// can make up app ids, so what is kept is bounded, in apps and in bytes, and the app
// silent longest gives way first. The sinks differ in what counts as being heard from:
// a registration (Registrations), and what forgetting an app does (Forget).
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <string>
#include <utility>

namespace ctl {

enum class Registrations {
  kMove,       // one more message, like an announcement (the status book)
  kAdmitOnly,  // a new app is added, a known one stays where it is (the overlay's files)
  kIgnore,     // nothing at all: only announcements count (the page)
};

template <typename Value>
class RecentApps {
public:
  struct Limits {
    std::size_t apps;
    std::size_t bytes = std::numeric_limits<std::size_t>::max();
    Registrations registrations = Registrations::kMove;
  };
  // Told each app forgotten, its value, and the app it made room for.
  using Forget = std::function<void(const std::string& app, Value& value, const std::string& newcomer)>;

  explicit RecentApps(Limits limits, Forget forget = {}) : limits_(limits), forget_(std::move(forget)) {}

  struct Heard {
    Value* value = nullptr;  // null when the message does not count
    bool added = false;      // a new app
  };
  // A message from `app`: its value, the app now the latest heard from unless the rule
  // for registrations says otherwise; a new app makes room by forgetting the silent
  // longest.
  Heard heard(const std::string& app, bool registration) {
    if (registration && limits_.registrations == Registrations::kIgnore) return {};
    auto it = apps_.find(app);
    if (it != apps_.end()) {
      if (!registration || limits_.registrations == Registrations::kMove)
        order_.splice(order_.end(), order_, it->second.place);
      return {&it->second.value, false};
    }
    if (apps_.size() >= limits_.apps && !order_.empty()) forgetOldest(app);
    it = apps_.try_emplace(app).first;
    it->second.place = order_.insert(order_.end(), it);
    return {&it->second.value, true};
  }

  // Says that `app`'s value now holds `bytes`, forgetting the silent longest of the
  // others until all of them fit in the bound. An app of its own above the bound is
  // kept alone.
  void weigh(const std::string& app, std::size_t bytes) {
    auto it = apps_.find(app);
    if (it == apps_.end()) return;
    bytes_ = bytes_ - it->second.bytes + bytes;
    it->second.bytes = bytes;
    while (bytes_ > limits_.bytes && order_.front() != it) forgetOldest(app);
  }

  const Value* find(const std::string& app) const {
    auto it = apps_.find(app);
    return it == apps_.end() ? nullptr : &it->second.value;
  }
  std::size_t size() const { return apps_.size(); }
  std::size_t bytes() const { return bytes_; }

  // f(app, value) for each app, the latest heard from first.
  template <typename F>
  void latestFirst(F&& f) const {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) f((*it)->first, (*it)->second.value);
  }
  // The same, the silent longest first.
  template <typename F>
  void silentFirst(F&& f) const {
    for (const auto& app : order_) f(app->first, app->second.value);
  }

private:
  struct Node;
  using Apps = std::map<std::string, Node>;
  struct Node {
    Value value{};
    std::size_t bytes = 0;
    typename std::list<typename Apps::iterator>::iterator place;
  };

  void forgetOldest(const std::string& newcomer) {
    auto oldest = order_.front();
    if (forget_) forget_(oldest->first, oldest->second.value, newcomer);
    bytes_ -= oldest->second.bytes;
    order_.pop_front();
    apps_.erase(oldest);
  }

  Limits limits_;
  Forget forget_;
  Apps apps_;
  std::list<typename Apps::iterator> order_;  // the silent longest first
  std::size_t bytes_ = 0;
};

}  // namespace ctl
