// A platform dictionary of string keys, written in place: what the tests that send
// through the platform's own messaging center put in a message.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "platform/foundation/dictionary.h"
#include "platform/foundation/string.h"

namespace e2e {

inline objc::Ref<NSDictionary> dictionaryOf(std::initializer_list<std::pair<std::string, objc::Id>> entries) {
  NSDictionary::Entries e;
  for (const auto& [k, v] : entries) e.emplace(k, NSDictionary::Entry{NSString::make(k), v});
  return NSDictionary::make(std::move(e));
}

}  // namespace e2e
