/*
 * Interns selectors under a lock: registering a name again yields the same pointer, so dispatch
 * can compare selectors by address.
 */
#include "platform/runtime/selector.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct SelectorTable {
  std::mutex lock;
  std::unordered_map<std::string_view, std::unique_ptr<objc_selector>> byName;
};

SelectorTable& table() {
  static SelectorTable* t = new SelectorTable;  // outlives every static destructor
  return *t;
}

}  // namespace

SEL sel_registerName(std::string_view name) {
  auto& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.byName.find(name);
  if (it != t.byName.end()) return it->second.get();
  auto sel = std::make_unique<objc_selector>(objc_selector{std::string(name)});
  // Views the selector's own string, which stays put on the heap when the map rehashes; the
  // caller's `name` may not outlive the call.
  std::string_view key = sel->name;
  return t.byName.emplace(key, std::move(sel)).first->second.get();
}

const char* sel_getName(SEL sel) noexcept { return sel ? sel->name.c_str() : "<null selector>"; }
