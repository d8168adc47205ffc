// Property lists through libplist: XML and binary in, binary out.
//
// Values map to Foundation as: string NSString, integer/real/boolean NSNumber, data
// NSData, date NSDate, UID the keyed archiver's UID, array NSArray, dictionary
// NSDictionary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/dictionary.h"

namespace foundation {

// Files larger than this are refused unread.
inline constexpr std::size_t kMaxPropertyListBytes = 16 * 1024 * 1024;
// Deeper nesting than any real property list (the root is at depth 0): refused, which
// bounds the readers' recursion.
inline constexpr int kMaxPropertyListDepth = 512;

// The root of a property list in XML or binary form; null when the bytes are none or
// nest deeper than kMaxPropertyListDepth.
PLATFORM_EXPORT objc::Id readPropertyList(std::span<const std::uint8_t> bytes);
// Binary property-list bytes of `root`; nothing when a value cannot be written.
PLATFORM_EXPORT std::optional<std::vector<std::uint8_t>> binaryPropertyList(id root);
// Writes atomically (a temporary file renamed into place). False on failure.
PLATFORM_EXPORT bool writeBinaryPropertyList(id root, const NSString* path);

}  // namespace foundation

// Null for a missing or unreadable file, a file that is no property list, a root that is
// not a dictionary, or a file over kMaxPropertyListBytes.
PLATFORM_EXPORT objc::Ref<NSDictionary> NSDictionaryWithContentsOfFile(const NSString* path);
