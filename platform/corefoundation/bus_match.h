// For platform pieces only: writing D-Bus match rules.
#pragma once

#include <string>
#include <string_view>

namespace corefoundation::bus {

// A match rule's value, quoted; an apostrophe is closed, escaped and reopened.
inline std::string quotedMatchValue(std::string_view value) {
  std::string out = "'";
  for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace corefoundation::bus
