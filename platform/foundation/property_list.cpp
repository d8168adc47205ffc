/*
 * Converts between libplist's node trees and Foundation objects, and moves the binary form to and
 * from files. Reading parses the bytes into a tree, and fromNode walks it recursively, building
 * objects that no longer depend on the tree. Writing goes the other way: toNode builds a tree,
 * libplist turns it into bytes, and these reach the target path by way of a temporary file. In
 * both directions one value that cannot be converted makes the whole conversion fail, so callers
 * never get a partial list.
 */
#include "platform/foundation/property_list.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/keyed_archiver_uid.h"
#include "platform/foundation/number.h"
#include "platform/foundation/unique_fd.h"

namespace {

// Frees a node along with everything beneath it, so only a root or a node not yet attached to a
// parent may be held in a Node.
struct NodeFree {
  void operator()(plist_t node) const noexcept { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

struct MallocFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
using MallocPtr = std::unique_ptr<void, MallocFree>;

// Memory that plist_to_bin hands out goes back through libplist's own release function rather than
// a plain free here.
struct BinaryFree {
  void operator()(char* bytes) const noexcept { plist_to_bin_free(bytes); }
};

// ---- plist nodes to Foundation values ----

objc::Id fromNode(plist_t node, int depth);

// The children stay owned by the tree and are only borrowed here.
objc::Id fromArray(plist_t node, int depth) {
  std::vector<objc::Id> items;
  uint32_t count = plist_array_get_size(node);
  items.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    objc::Id item = fromNode(plist_array_get_item(node, i), depth + 1);
    // Skipping the item instead would shift the index of every later one.
    if (!item) return nullptr;
    items.push_back(std::move(item));
  }
  return NSArray::make(std::move(items));
}

// A dictionary key's text. libplist's own getter for keys asserts, and so aborts the
// process, on a key that holds a NUL (a binary list can carry one): written out alone,
// the key reads back as a plain string, as much of it as libplist's writer keeps.
std::optional<std::string> keyText(plist_t key) {
  char* raw = nullptr;  // libplist writes nothing unless this starts null
  uint32_t length = 0;
  plist_to_bin(key, &raw, &length);
  std::unique_ptr<char, BinaryFree> bytes(raw);
  if (!bytes) return std::nullopt;
  // The lone key is parsed back as the root of a list of its own, which this function owns and
  // frees, apart from the caller's tree.
  plist_t parsed = nullptr;
  plist_from_bin(bytes.get(), length, &parsed);
  Node string(parsed);
  uint64_t size = 0;
  const char* text = string ? plist_get_string_ptr(string.get(), &size) : nullptr;
  if (!text) return std::nullopt;
  return std::string(text, size);
}

// Walks the dictionary with libplist's iterator, which the caller must free.
objc::Id fromDictionary(plist_t node, int depth) {
  NSDictionary::Entries entries;
  plist_dict_iter raw = nullptr;
  plist_dict_new_iter(node, &raw);
  MallocPtr iter(raw);
  if (!iter) return nullptr;
  for (;;) {
    plist_t value = nullptr;
    // No key is asked for, as the key is reached through its value by keyText; a null value marks
    // the end of the walk.
    plist_dict_next_item(node, iter.get(), nullptr, &value);
    if (!value) break;
    std::optional<std::string> key = keyText(plist_dict_item_get_key(value));
    if (!key) return nullptr;
    objc::Id converted = fromNode(value, depth + 1);
    if (!converted) return nullptr;
    // If two keys read back as the same text, the later value replaces the earlier one.
    entries.insert_or_assign(*key, NSDictionary::Entry{NSString::make(*key), std::move(converted)});
  }
  return NSDictionary::make(std::move(entries));
}

objc::Id fromScalar(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return NSNumber::make(value != 0);
    }
    case PLIST_UINT: {
      // libplist keeps every integer as 64 unsigned bits; negative ones come back here.
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // The cast keeps the bits: a node holding 2^64 - 1 becomes -1.
      return NSNumber::make(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return NSNumber::make(value);
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return text ? NSString::make(std::string_view(text, length)) : nullptr;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
      // Empty data becomes an empty NSData, not null, since null would make the whole list fail.
      return NSData::make(bytes ? std::vector<std::uint8_t>(bytes, bytes + length)
                                : std::vector<std::uint8_t>());
    }
    case PLIST_DATE: {
      int32_t seconds = 0, microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      return NSDate::make(seconds + microseconds / 1e6);
    }
    case PLIST_UID: {
      uint64_t value = 0;
      plist_get_uid_val(node, &value);
      return NSKeyedArchiverUID::make(value);
    }
    // Null here travels up through fromArray and fromDictionary and refuses the whole list.
    default: return nullptr;
  }
}

// Null when the node, or anything inside it, has no Foundation counterpart.
objc::Id fromNode(plist_t node, int depth) {
  // The root is at depth 0, so a node at depth 512 is still converted and one at 513 is refused.
  // This also bounds the recursion between this function and the two container readers.
  if (!node || depth > foundation::kMaxPropertyListDepth) return nullptr;
  switch (plist_get_node_type(node)) {
    case PLIST_ARRAY: return fromArray(node, depth);
    case PLIST_DICT: return fromDictionary(node, depth);
    default: return fromScalar(node);
  }
}

// ---- Foundation values to plist nodes ----

Node toNode(id value, int depth);

// On an early return, the node frees the items already appended to it.
Node toArray(const NSArray* array, int depth) {
  Node node(plist_new_array());
  for (const objc::Id& item : array->items()) {
    Node converted = toNode(item, depth + 1);
    if (!converted) return nullptr;
    // The array takes ownership of the appended node, so it is released here; keeping it would
    // free it twice.
    plist_array_append_item(node.get(), converted.release());
  }
  return node;
}

Node toDictionary(const NSDictionary* dictionary, int depth) {
  Node node(plist_new_dict());
  for (const auto& [key, entry] : dictionary->entries()) {
    if (key.find('\0') != std::string::npos) return nullptr;  // libplist keys are C strings
    Node converted = toNode(entry.value, depth + 1);
    if (!converted) return nullptr;
    plist_dict_set_item(node.get(), key.c_str(), converted.release());
  }
  return node;
}

Node toNumber(const NSNumber* number) {
  const NSNumber::Value& value = number->value();
  if (const bool* b = std::get_if<bool>(&value)) return Node(plist_new_bool(*b));
  if (const double* d = std::get_if<double>(&value)) return Node(plist_new_real(*d));
  // Only the integer alternative is left, so std::get cannot throw. A negative number is passed as
  // its 64 bits, which fromScalar casts back.
  return Node(plist_new_uint(static_cast<uint64_t>(std::get<std::int64_t>(value))));
}

// libplist keeps whole seconds and microseconds in 32 bits each.
Node toDate(const NSDate* date) {
  // Flooring keeps the fraction non-negative for dates before the reference date: -0.25 becomes -1
  // second and 750000 microseconds, which fromScalar adds up to -0.25 again.
  double seconds = std::floor(date->timeIntervalSinceReferenceDate());
  // Written as a negated range test so that NaN, which fails every comparison, is refused too;
  // casting it to an integer would be undefined.
  if (!(seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max()))
    return nullptr;
  // Rounding can reach a full second: a fraction of 0.9999996 gives 1000000, which the cap below
  // turns into 999999.
  auto microseconds = std::lround((date->timeIntervalSinceReferenceDate() - seconds) * 1e6);
  return Node(
      plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(std::min(microseconds, 999999L))));
}

// Null for a value that a property list cannot hold.
Node toNode(id value, int depth) {
  if (!value || depth > foundation::kMaxPropertyListDepth) return nullptr;
  if (const NSString* string = asString(value)) {
    // plist_new_string takes a C string, so text with a NUL inside would be cut short there; it is
    // refused instead.
    if (string->view().find('\0') != std::string_view::npos) return nullptr;
    return Node(plist_new_string(string->str().c_str()));
  }
  if (const NSNumber* number = asNumber(value)) return toNumber(number);
  if (const NSData* data = asData(value)) {
    std::span<const std::uint8_t> bytes = data->bytes();
    return Node(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  if (const NSDate* date = asDate(value)) return toDate(date);
  if (const NSKeyedArchiverUID* uid = asKeyedArchiverUID(value)) return Node(plist_new_uid(uid->value()));
  if (const NSArray* array = asArray(value)) return toArray(array, depth);
  if (const NSDictionary* dictionary = asDictionary(value)) return toDictionary(dictionary, depth);
  return nullptr;
}

// ---- files ----

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  // A write may take only part of the bytes: if 4 of 10 are accepted, the next round offers the
  // other 6. An interrupted call is simply repeated.
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// The whole of a regular file no larger than the cap; nothing otherwise. The size is
// checked before a byte is read.
std::optional<std::vector<std::uint8_t>> readSmallFile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file test
  // below then turns it away.
  foundation::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > foundation::kMaxPropertyListBytes)
    return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;  // shrank while being read: take what is there
    filled += static_cast<std::size_t>(got);
  }
  // Drops the zeroed tail left when the file gave fewer bytes than its size promised.
  bytes.resize(filled);
  return bytes;
}

}  // namespace

namespace foundation {

objc::Id readPropertyList(std::span<const std::uint8_t> bytes) {
  // The length is passed to libplist as 32 bits, so a longer input would be silently truncated by
  // the cast.
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
  plist_t raw = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &raw);
  // Owns the whole tree until the conversion is done.
  Node root(raw);
  return root ? fromNode(root.get(), 0) : nullptr;
}

std::optional<std::vector<std::uint8_t>> binaryPropertyList(id root) {
  Node node = toNode(root, 0);
  if (!node) return std::nullopt;
  char* raw = nullptr;  // libplist writes nothing unless this starts null
  uint32_t length = 0;
  plist_to_bin(node.get(), &raw, &length);
  std::unique_ptr<char, BinaryFree> bytes(raw);
  if (!bytes) return std::nullopt;
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.get());
  return std::vector<std::uint8_t>(begin, begin + length);
}

bool writeBinaryPropertyList(id root, const NSString* path) {
  if (!path || path->view().empty()) return false;
  // Converted before any file is created, so a value that cannot be written leaves the disk
  // untouched.
  auto bytes = binaryPropertyList(root);
  if (!bytes) return false;
  std::string target = path->str();
  // The temporary file sits in the target's own directory, since rename cannot cross file systems.
  // mkostemp replaces the X's in place, so the string then holds the real name.
  std::string temporary = target + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return false;
  // mkostemp makes the file private; a property list is as readable as any written file.
  bool ok = ::fchmod(fd.get(), 0644) == 0 && writeAll(fd.get(), *bytes) && ::fsync(fd.get()) == 0;
  // The close comes first in the expression so that it runs even after an earlier failure, and its
  // result counts: the rename happens only once writing, syncing and closing have all succeeded.
  ok = fd.close() && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  // After any failure the target still has its former content, and only the temporary file is
  // removed.
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace foundation

objc::Ref<NSDictionary> NSDictionaryWithContentsOfFile(const NSString* path) {
  if (!path || path->view().empty()) return nullptr;
  auto bytes = readSmallFile(path->str());
  if (!bytes) return nullptr;
  objc::Id root = foundation::readPropertyList(*bytes);
  const NSDictionary* dictionary = asDictionary(root);
  // The dictionary gets a reference of its own, as root gives up its reference on return.
  return dictionary ? objc::Ref<NSDictionary>(const_cast<NSDictionary*>(dictionary)) : nullptr;
}
