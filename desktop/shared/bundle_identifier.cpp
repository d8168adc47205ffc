#include "desktop/shared/bundle_identifier.h"

namespace sim {

bool isBundleIdentifier(std::string_view id) {
  if (id.empty() || id.size() > kMaxBundleIdentifierBytes || id == "." || id == "..") return false;
  for (char c : id) {
    bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace sim
