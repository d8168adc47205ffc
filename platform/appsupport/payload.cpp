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

// D-Bus strings: valid UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF), without NUL.
bool isBusString(std::string_view s) {
  static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    auto lead = static_cast<unsigned char>(s[i]);
    if (lead == 0) return false;
    std::size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 4;
    if (extra == 4 || lead > 0xF4 || (extra && i + extra >= s.size())) return false;
    std::uint32_t cp = extra ? lead & (0x3Fu >> extra) : lead;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The variant signature of a value, or null when it has none.
const char* signatureOf(id value) {
  if (asString(value)) return "s";
  if (asData(value)) return "ay";
  if (const NSNumber* n = asNumber(value))
    return n->isBool() ? "b" : std::holds_alternative<double>(n->value()) ? "d" : "x";
  if (asDictionary(value)) return "a{sv}";
  if (asArray(value)) return "av";
  return nullptr;
}

std::optional<std::string> unconvertibleValue(id value, int depth);

std::optional<std::string> unconvertibleDictionary(const NSDictionary* dictionary, int depth) {
  if (depth > kMaxPayloadDepth) return "payload nested deeper than " + std::to_string(kMaxPayloadDepth);
  for (const auto& [key, entry] : dictionary->entries()) {
    if (!isBusString(key)) return "payload key is not UTF-8 text without NUL";
    if (auto why = unconvertibleValue(entry.value, depth)) return "\"" + key + "\": " + *why;
  }
  return std::nullopt;
}

std::optional<std::string> unconvertibleValue(id value, int depth) {
  if (const NSString* s = asString(value))
    return isBusString(s->view()) ? std::nullopt : std::optional<std::string>("string is not UTF-8 text without NUL");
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

int appendDictionary(sd_bus_message* m, const NSDictionary* dictionary);

int appendValue(sd_bus_message* m, id value) {
  if (const NSString* s = asString(value)) return sd_bus_message_append_basic(m, 's', s->str().c_str());
  if (const NSData* d = asData(value)) return sd_bus_message_append_array(m, 'y', d->bytes().data(), d->length());
  if (const NSNumber* n = asNumber(value)) {
    if (n->isBool()) {
      int b = n->boolValue();
      return sd_bus_message_append_basic(m, 'b', &b);
    }
    if (const double* d = std::get_if<double>(&n->value())) return sd_bus_message_append_basic(m, 'd', d);
    std::int64_t x = n->longLongValue();
    return sd_bus_message_append_basic(m, 'x', &x);
  }
  if (const NSDictionary* d = asDictionary(value)) return appendDictionary(m, d);
  if (const NSArray* a = asArray(value)) {
    int r = sd_bus_message_open_container(m, 'a', "v");
    for (std::size_t i = 0; r >= 0 && i < a->items().size(); ++i) {
      id item = a->items()[i];
      const char* sig = signatureOf(item);
      r = sig ? sd_bus_message_open_container(m, 'v', sig) : -EINVAL;
      if (r >= 0) r = appendValue(m, item);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
  }
  return -EINVAL;
}

int appendDictionary(sd_bus_message* m, const NSDictionary* dictionary) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (dictionary)
    for (auto it = dictionary->entries().begin(); r >= 0 && it != dictionary->entries().end(); ++it) {
      const char* sig = signatureOf(it->second.value);
      r = sig ? sd_bus_message_open_container(m, 'e', "sv") : -EINVAL;
      if (r >= 0) r = sd_bus_message_append_basic(m, 's', it->first.c_str());
      if (r >= 0) r = sd_bus_message_open_container(m, 'v', sig);
      if (r >= 0) r = appendValue(m, it->second.value);
      if (r >= 0) r = sd_bus_message_close_container(m);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
  return r < 0 ? r : sd_bus_message_close_container(m);
}

objc::Ref<NSDictionary> readDictionary(sd_bus_message* m, int depth);
objc::Id readValue(sd_bus_message* m, std::string_view signature, int depth);

// The value inside the variant at the read position.
objc::Id readVariant(sd_bus_message* m, int depth) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return nullptr;
  std::string signature = contents;
  if (sd_bus_message_enter_container(m, 'v', contents) <= 0) return nullptr;
  objc::Id value = readValue(m, signature, depth);
  if (!value || sd_bus_message_exit_container(m) < 0) return nullptr;
  return value;
}

template <class T>
objc::Id readInteger(sd_bus_message* m, char type) {
  T v{};
  if (sd_bus_message_read_basic(m, type, &v) <= 0) return nullptr;
  if constexpr (std::is_same_v<T, std::uint64_t>)
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullptr;
  return NSNumber::make(static_cast<std::int64_t>(v));
}

objc::Id readArray(sd_bus_message* m, int depth) {
  if (depth > kMaxPayloadDepth || sd_bus_message_enter_container(m, 'a', "v") <= 0) return nullptr;
  std::vector<objc::Id> items;
  for (;;) {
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
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read_array(m, 'y', &bytes, &size) < 0) return nullptr;
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    return NSData::make(size ? std::vector<std::uint8_t>(begin, begin + size) : std::vector<std::uint8_t>());
  }
  if (signature == "a{sv}") return readDictionary(m, depth + 1);
  if (signature == "av") return readArray(m, depth + 1);
  return nullptr;
}

objc::Ref<NSDictionary> readDictionary(sd_bus_message* m, int depth) {
  if (depth > kMaxPayloadDepth || sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return nullptr;
  NSDictionary::Entries entries;
  for (;;) {
    int r = sd_bus_message_enter_container(m, 'e', "sv");
    if (r < 0) return nullptr;
    if (r == 0) break;
    const char* key = nullptr;
    if (sd_bus_message_read_basic(m, 's', &key) <= 0) return nullptr;
    objc::Id value = readVariant(m, depth);
    if (!value || sd_bus_message_exit_container(m) < 0) return nullptr;
    auto [it, added] = entries.try_emplace(key, NSDictionary::Entry{NSString::make(key), std::move(value)});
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
  return appendDictionary(message, payload);
}

objc::Ref<NSDictionary> readPayload(sd_bus_message* message) { return readDictionary(message, 1); }

}  // namespace appsupport
