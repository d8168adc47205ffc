/*
 * Turns Foundation values into the bodies of sd-bus messages and back. Writing derives a D-Bus
 * signature from the class and contents of a value, opens a variant with it and appends the value
 * inside; reading takes the signature found in the variant and rebuilds the object from it. Both
 * directions recurse through dictionaries and arrays and count the payload itself as level 1. The
 * depth limit on writing is enforced by unconvertiblePayload alone, so that check belongs before
 * an append. A failure gives a negative errno when writing and null or nullopt when reading, and
 * leaves the message partly processed.
 */
#include "platform/appsupport/payload.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"

namespace appsupport {

namespace {

// What sd-bus takes as a string: valid UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF), without NUL and without noncharacters (U+FDD0..U+FDEF and the
// last two code points of every plane), which it refuses too.
bool isBusString(std::string_view s) {
  // Indexed by the number of continuation bytes: the smallest code point that needs that length.
  // Anything below it is overlong; C0 80 decodes to 0, under the 0x80 of a two-byte form, and is
  // refused.
  static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    auto lead = static_cast<unsigned char>(s[i]);
    if (lead == 0) return false;
    // 4 marks a continuation byte (0x80 to 0xBF) standing where a lead byte belongs. The next line
    // refuses it, and also a sequence cut off by the end of the text, before any byte past the end
    // is read.
    std::size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 4;
    if (extra == 4 || lead > 0xF4 || (extra && i + extra >= s.size())) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
    std::uint32_t cp = extra ? lead & (0x3Fu >> extra) : lead;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // Masking with 0xFFFE drops the plane and the lowest bit, so one test finds U+FFFE, U+FFFF,
    // U+1FFFE and their like in every plane.
    if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return false;
    i += extra + 1;
  }
  return true;
}

// Looks at this dictionary's own keys only; a nested dictionary gets its own form when its variant
// is written. Null counts as having string keys, so a null payload takes the a{sv} form.
bool keysAreBusStrings(const NSDictionary* dictionary) {
  if (!dictionary) return true;
  for (const auto& entry : dictionary->entries())
    if (!isBusString(entry.first)) return false;
  return true;
}

// The variant signature of a value, or null when it has none.
const char* signatureOf(id value) {
  // The variant is opened with this signature, so it must agree with what appendValue writes for
  // the same value. Text that D-Bus refuses is wrapped in a struct because a bare ay would be read
  // back as NSData.
  if (const NSString* s = asString(value)) return isBusString(s->view()) ? "s" : "(ay)";
  if (asData(value)) return "ay";
  if (const NSNumber* n = asNumber(value))
    return n->isBool() ? "b" : std::holds_alternative<double>(n->value()) ? "d" : "x";
  if (const NSDictionary* d = asDictionary(value)) return keysAreBusStrings(d) ? "a{sv}" : "a(ayv)";
  if (asArray(value)) return "av";
  return nullptr;
}

std::optional<std::string> unconvertibleValue(id value, int depth);

// `depth` is the level of this dictionary itself: level 16 still passes, 17 is refused.
std::optional<std::string> unconvertibleDictionary(const NSDictionary* dictionary, int depth) {
  if (depth > kMaxPayloadDepth) return "payload nested deeper than " + std::to_string(kMaxPayloadDepth);
  // Each level puts its key in front, so the reason reads as a path from the outside in: "a": "b":
  // value of class X cannot travel. Arrays add no index.
  for (const auto& [key, entry] : dictionary->entries())
    if (auto why = unconvertibleValue(entry.value, depth)) return "\"" + key + "\": " + *why;
  return std::nullopt;
}

// `depth` is the level of the container holding the value. Only a dictionary or an array adds one;
// a string or number at level 16 is fine.
std::optional<std::string> unconvertibleValue(id value, int depth) {
  if (const NSDictionary* d = asDictionary(value)) return unconvertibleDictionary(d, depth + 1);
  if (const NSArray* a = asArray(value)) {
    if (depth + 1 > kMaxPayloadDepth) return "payload nested deeper than " + std::to_string(kMaxPayloadDepth);
    for (const auto& item : a->items())
      if (auto why = unconvertibleValue(item, depth + 1)) return *why;
    return std::nullopt;
  }
  if (signatureOf(value)) return std::nullopt;
  return std::string("value of class ") + (value ? value->isa->name : "(null)") + " cannot travel";
}

int appendBytes(sd_bus_message* m, std::string_view bytes) {
  return sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
}

// A string D-Bus carries as it is; any other as a struct of its bytes.
int appendString(sd_bus_message* m, std::string_view text, bool busString) {
  // sd-bus wants a NUL-terminated string, which a view need not be, hence the copy. Text passed as
  // a bus string has no inner NUL, so nothing is cut off.
  if (busString) return sd_bus_message_append_basic(m, 's', std::string(text).c_str());
  int r = sd_bus_message_open_container(m, 'r', "ay");
  if (r >= 0) r = appendBytes(m, text);
  return r < 0 ? r : sd_bus_message_close_container(m);
}

int appendDictionary(sd_bus_message* m, const NSDictionary* dictionary, bool byteKeys);
// `signature` is the value's, from signatureOf.
int appendValue(sd_bus_message* m, id value, const char* signature);

int appendVariant(sd_bus_message* m, id value) {
  // Worked out once and handed on, so that the container and its contents cannot disagree on the
  // form of a string or dictionary.
  const char* sig = signatureOf(value);
  int r = sig ? sd_bus_message_open_container(m, 'v', sig) : -EINVAL;
  if (r >= 0) r = appendValue(m, value, sig);
  return r < 0 ? r : sd_bus_message_close_container(m);
}

int appendValue(sd_bus_message* m, id value, const char* signature) {
  if (const NSString* s = asString(value)) return appendString(m, s->view(), signature[0] == 's');
  if (const NSData* d = asData(value))
    return sd_bus_message_append_array(m, 'y', d->bytes().data(), d->length());
  if (const NSNumber* n = asNumber(value)) {
    if (n->isBool()) {
      // For 'b' sd-bus reads a whole int through the pointer, so a bool would be too small.
      int b = n->boolValue();
      return sd_bus_message_append_basic(m, 'b', &b);
    }
    if (const double* d = std::get_if<double>(&n->value())) return sd_bus_message_append_basic(m, 'd', d);
    std::int64_t x = n->longLongValue();
    return sd_bus_message_append_basic(m, 'x', &x);
  }
  // The second character tells the two forms apart: a{sv} or a(ayv).
  if (const NSDictionary* d = asDictionary(value)) return appendDictionary(m, d, signature[1] == '(');
  if (const NSArray* a = asArray(value)) {
    int r = sd_bus_message_open_container(m, 'a', "v");
    for (std::size_t i = 0; r >= 0 && i < a->items().size(); ++i) r = appendVariant(m, a->items()[i]);
    return r < 0 ? r : sd_bus_message_close_container(m);
  }
  return -EINVAL;
}

// As a{sv}, or with `byteKeys` as a(ayv).
int appendDictionary(sd_bus_message* m, const NSDictionary* dictionary, bool byteKeys) {
  bool stringKeys = !byteKeys;
  // A D-Bus dictionary entry must have a basic type as its key, and an array of bytes is not one.
  // Byte keys therefore go in an array of plain structs. A null dictionary opens and closes the
  // array with nothing in it.
  int r = sd_bus_message_open_container(m, 'a', stringKeys ? "{sv}" : "(ayv)");
  if (dictionary)
    for (auto it = dictionary->entries().begin(); r >= 0 && it != dictionary->entries().end(); ++it) {
      r = sd_bus_message_open_container(m, stringKeys ? 'e' : 'r', stringKeys ? "sv" : "ayv");
      if (r >= 0)
        r = stringKeys ? sd_bus_message_append_basic(m, 's', it->first.c_str()) : appendBytes(m, it->first);
      if (r >= 0) r = appendVariant(m, it->second.value);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
  return r < 0 ? r : sd_bus_message_close_container(m);
}

objc::Ref<NSDictionary> readDictionary(sd_bus_message* m, std::string_view contents, int depth);
objc::Id readValue(sd_bus_message* m, std::string_view signature, int depth);

// The value inside the variant at the read position.
objc::Id readVariant(sd_bus_message* m, int depth) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return nullptr;
  // Copied so that the comparison in readValue does not depend on storage that belongs to sd-bus.
  std::string signature = contents;
  if (sd_bus_message_enter_container(m, 'v', contents) <= 0) return nullptr;
  objc::Id value = readValue(m, signature, depth);
  // Leaving the variant fails if part of its contents is unread, so this also confirms that the
  // value was consumed whole.
  if (!value || sd_bus_message_exit_container(m) < 0) return nullptr;
  return value;
}

std::optional<std::string_view> readBytes(sd_bus_message* m) {
  const void* bytes = nullptr;
  std::size_t size = 0;
  // The view points into the message and is good only as long as the message is. An empty array
  // gives an empty view, which is distinct from the nullopt of a failed read.
  if (sd_bus_message_read_array(m, 'y', &bytes, &size) < 0) return std::nullopt;
  return size ? std::string_view(static_cast<const char*>(bytes), size) : std::string_view();
}

template <class T>
objc::Id readInteger(sd_bus_message* m, char type) {
  T v{};
  if (sd_bus_message_read_basic(m, type, &v) <= 0) return nullptr;
  // NSNumber is made from a signed 64-bit integer here. 9223372036854775807 passes, while one more
  // would turn negative and is refused. The narrower types all fit.
  if constexpr (std::is_same_v<T, std::uint64_t>)
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullptr;
  return NSNumber::make(static_cast<std::int64_t>(v));
}

objc::Id readArray(sd_bus_message* m, int depth) {
  if (depth > kMaxPayloadDepth || sd_bus_message_enter_container(m, 'a', "v") <= 0) return nullptr;
  std::vector<objc::Id> items;
  for (;;) {
    // With false, the question is about the end of this array, not of the whole message.
    int r = sd_bus_message_at_end(m, false);
    if (r < 0) return nullptr;
    if (r > 0) break;
    objc::Id item = readVariant(m, depth);
    if (!item) return nullptr;
    items.push_back(std::move(item));
  }
  if (sd_bus_message_exit_container(m) < 0) return nullptr;
  return NSArray::make(std::move(items));
}

objc::Id readValue(sd_bus_message* m, std::string_view signature, int depth) {
  if (signature == "s") {
    const char* s = nullptr;
    return sd_bus_message_read_basic(m, 's', &s) > 0 ? objc::Id(NSString::make(s)) : nullptr;
  }
  if (signature == "b") {
    int b = 0;
    return sd_bus_message_read_basic(m, 'b', &b) > 0 ? objc::Id(NSNumber::make(b != 0)) : nullptr;
  }
  if (signature == "d") {
    double d = 0;
    return sd_bus_message_read_basic(m, 'd', &d) > 0 ? objc::Id(NSNumber::make(d)) : nullptr;
  }
  if (signature == "x") return readInteger<std::int64_t>(m, 'x');
  if (signature == "t") return readInteger<std::uint64_t>(m, 't');
  if (signature == "i") return readInteger<std::int32_t>(m, 'i');
  if (signature == "u") return readInteger<std::uint32_t>(m, 'u');
  if (signature == "n") return readInteger<std::int16_t>(m, 'n');
  if (signature == "q") return readInteger<std::uint16_t>(m, 'q');
  if (signature == "y") return readInteger<std::uint8_t>(m, 'y');
  if (signature == "ay") {
    std::optional<std::string_view> bytes = readBytes(m);
    if (!bytes) return nullptr;
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes->data());
    return NSData::make(std::vector<std::uint8_t>(begin, begin + bytes->size()));
  }
  if (signature == "(ay)") {
    if (sd_bus_message_enter_container(m, 'r', "ay") <= 0) return nullptr;
    std::optional<std::string_view> bytes = readBytes(m);
    if (!bytes || sd_bus_message_exit_container(m) < 0) return nullptr;
    return NSString::make(*bytes);
  }
  // Only containers go one level down, matching the count in unconvertibleValue.
  if (signature == "a{sv}") return readDictionary(m, "{sv}", depth + 1);
  if (signature == "a(ayv)") return readDictionary(m, "(ayv)", depth + 1);
  if (signature == "av") return readArray(m, depth + 1);
  return nullptr;
}

// A key as either container form holds it: a string or its bytes.
std::optional<std::string> readKey(sd_bus_message* m, bool stringKeys) {
  if (stringKeys) {
    const char* key = nullptr;
    if (sd_bus_message_read_basic(m, 's', &key) <= 0) return std::nullopt;
    return std::string(key);
  }
  std::optional<std::string_view> bytes = readBytes(m);
  return bytes ? std::optional<std::string>(*bytes) : std::nullopt;
}

// `contents` is "{sv}" or "(ayv)".
objc::Ref<NSDictionary> readDictionary(sd_bus_message* m, std::string_view contents, int depth) {
  // Settled before anything is read: `contents` may point into sd-bus storage and is not used
  // again.
  bool stringKeys = contents == "{sv}";
  if (depth > kMaxPayloadDepth || sd_bus_message_enter_container(m, 'a', stringKeys ? "{sv}" : "(ayv)") <= 0)
    return nullptr;
  NSDictionary::Entries entries;
  for (;;) {
    int r = sd_bus_message_enter_container(m, stringKeys ? 'e' : 'r', stringKeys ? "sv" : "ayv");
    if (r < 0) return nullptr;
    // Zero means the array has no further entry; a negative result is an entry of another shape
    // and fails the whole read.
    if (r == 0) break;
    std::optional<std::string> key = readKey(m, stringKeys);
    if (!key) return nullptr;
    objc::Id value = readVariant(m, depth);
    if (!value || sd_bus_message_exit_container(m) < 0) return nullptr;
    // Made while the key still has its text, since try_emplace below moves it into the map.
    objc::Ref<NSString> keyString = NSString::make(*key);
    auto [it, added] =
        entries.try_emplace(std::move(*key), NSDictionary::Entry{std::move(keyString), std::move(value)});
    // try_emplace keeps the first entry of a repeated key. The payload is refused rather than one
    // of the two values being chosen.
    if (!added) return nullptr;
  }
  if (sd_bus_message_exit_container(m) < 0) return nullptr;
  return NSDictionary::make(std::move(entries));
}

}  // namespace

std::optional<std::string> unconvertiblePayload(const NSDictionary* payload) {
  return payload ? unconvertibleDictionary(payload, 1) : std::nullopt;
}

int appendPayload(sd_bus_message* message, const NSDictionary* payload) {
  return appendDictionary(message, payload, !keysAreBusStrings(payload));
}

// One unfit name or top-level key is enough. Unfit keys deeper down do not count, as nested
// dictionaries choose their own form.
bool travelsAsBytes(std::string_view name, const NSDictionary* payload) {
  return !isBusString(name) || !keysAreBusStrings(payload);
}

// `asBytes` governs the name and the top-level keys together, so plain keys go as bytes when only
// the name needs it. It must be true wherever travelsAsBytes says so: the string form ends the
// name at its first NUL.
int appendMessage(sd_bus_message* message, std::string_view name, const NSDictionary* payload, bool asBytes) {
  int r = asBytes ? appendBytes(message, name)
                  : sd_bus_message_append_basic(message, 's', std::string(name).c_str());
  return r < 0 ? r : appendDictionary(message, payload, asBytes);
}

std::optional<ReceivedMessage> readMessage(sd_bus_message* message) {
  char type = 0;
  if (sd_bus_message_peek_type(message, &type, nullptr) <= 0) return std::nullopt;
  // Any type but 's' is tried as an array of bytes, and fails there if it is something else.
  std::optional<std::string> name = readKey(message, type == 's');
  if (!name) return std::nullopt;
  objc::Ref<NSDictionary> payload = readPayload(message);
  if (!payload) return std::nullopt;
  return ReceivedMessage{std::move(*name), std::move(payload)};
}

objc::Ref<NSDictionary> readPayload(sd_bus_message* message) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(message, &type, &contents) <= 0 || type != 'a' || !contents) return nullptr;
  std::string_view form = contents;
  return form == "{sv}" || form == "(ayv)" ? readDictionary(message, form, 1) : nullptr;
}

}  // namespace appsupport
