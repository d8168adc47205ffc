// A platform dictionary of string keys, written in place: what a test sends through a
// messaging center.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "platform/foundation/dictionary.h"
#include "platform/foundation/string.h"

namespace pelquin::test {

inline objc::Ref<NSDictionary> dictionaryOf(std::initializer_list<std::pair<std::string, objc::Id>> entries) {
  NSDictionary::Entries e;
  for (const auto& [k, v] : entries) e.emplace(k, NSDictionary::Entry{NSString::make(k), v});
  return NSDictionary::make(std::move(e));
}

}  // namespace pelquin::test
