// The payload conversion between Foundation values and a{sv}, both ways, against
// models written here.
//
// From the bus: the input describes a message body of D-Bus values (every basic type but
// file descriptors, nested variants, arrays of strings, structs, string dictionaries,
// strings and keys as bytes, repeated keys, deep nesting), written with sd-bus. The reader must yield exactly
// what the payload's rules make of it, or nothing when they refuse it; what it yields must travel back and be
// read again unchanged.
//
// From Foundation: the input describes a Foundation value (strings of any bytes, NaNs,
// foreign objects, deep nesting). Whether it can travel must be what the rules say, and
// one that can must come back unchanged, bit for bit; its keys as strings exactly when
// D-Bus takes every one of them as a string.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/appsupport/payload.h"
#include "platform/corefoundation/bus_handles.h"
#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "tests/support/payload_text.h"

namespace {

using corefoundation::bus::BusPtr;
using corefoundation::bus::MessagePtr;

// Deeper than the payload's own bound, within D-Bus's 64 levels of containers.
constexpr int kMaxGeneratedDepth = 20;
// Taken from the payload code, so the models move with its limit; it must stay below
// kMaxGeneratedDepth for inputs to reach the refused side.
constexpr int kDepthBound = appsupport::kMaxPayloadDepth;

// Aborting is what makes libFuzzer count the input as a crash and keep it, so both values are
// printed first.
[[noreturn]] void mismatch(const char* what, const objc_object* expected, const objc_object* actual) {
  using pelquin::test::describePayload;
  std::fprintf(stderr, "%s\n  expected: %s\n  actual:   %s\n", what,
               describePayload(const_cast<id>(expected)).c_str(),
               describePayload(const_cast<id>(actual)).c_str());
  std::abort();
}

// ---- Exact equality: kinds, bytes, and doubles bit for bit ----

bool exactlyEqual(id a, id b) {
  // Two nulls are equal, which lets a caller compare an expected refusal with an actual one; null
  // against a value is a difference.
  if (!a || !b) return a == b;
  if (const NSString* s = asString(a)) return asString(b) && s->view() == asString(b)->view();
  if (const NSData* d = asData(a)) {
    const NSData* e = asData(b);
    return e && std::ranges::equal(d->bytes(), e->bytes());
  }
  if (const NSNumber* n = asNumber(a)) {
    const NSNumber* m = asNumber(b);
    // The variant's index is compared first, so true, 1 and 1.0 are three different values here.
    if (!m || n->value().index() != m->value().index()) return false;
    // Comparing bytes makes a NaN equal to itself when its bits survived, and keeps 0.0 apart from
    // -0.0; operator== would get both wrong for this purpose.
    if (const double* x = std::get_if<double>(&n->value())) {
      double y = std::get<double>(m->value());
      return std::memcmp(x, &y, sizeof y) == 0;
    }
    return n->value() == m->value();
  }
  if (const NSArray* x = asArray(a)) {
    const NSArray* y = asArray(b);
    if (!y || x->items().size() != y->items().size()) return false;
    for (std::size_t i = 0; i < x->items().size(); ++i)
      if (!exactlyEqual(x->items()[i], y->items()[i])) return false;
    return true;
  }
  if (const NSDictionary* x = asDictionary(a)) {
    const NSDictionary* y = asDictionary(b);
    if (!y || x->entries().size() != y->entries().size()) return false;
    // The two maps are walked in step, which relies on equal contents coming in the same order.
    // Each entry's key object must also hold the same text as the map key it is filed under.
    for (auto i = x->entries().begin(), j = y->entries().begin(); i != x->entries().end(); ++i, ++j)
      if (i->first != j->first || i->second.key->view() != i->first ||
          !exactlyEqual(i->second.value, j->second.value))
        return false;
    return true;
  }
  // Any other kind of object is unequal to everything, itself included, so a foreign object can
  // never pass as a faithful copy.
  return false;
}

// ---- Text ----

// Pieces D-Bus refuses in a string: NUL, noncharacters, bytes that are not UTF-8.
const std::string_view kOdd[] = {{"\0", 1},      "\xef\xbf\xbe",     "\xef\xbf\xbf",     "\xef\xb7\x90",
                                 "\xef\xb7\xaf", "\xf0\x9f\xbf\xbf", "\xf4\x8f\xbf\xbe", "\xf4\x8f\xbf\xbf",
                                 "\xff",         "\xc0\xaf",         "\xed\xa0\x80",     "\xe2\x82"};

// What D-Bus takes as a string: UTF-8 by RFC 3629's table of well-formed sequences,
// without NUL and without noncharacters (U+FDD0..U+FDEF, the last two of every plane).
bool busString(std::string_view s) {
  // The second byte has its own range because that is where the special cases lie: E0 needs A0 or
  // more and F0 needs 90 or more to bar overlong forms, ED stops at 9F to bar surrogates, and F4
  // stops at 8F to stay within U+10FFFF. Bytes with no row, such as 00, 80, C0 and FF, cannot
  // start a character.
  struct Row {
    unsigned char lo, hi;  // the lead byte
    unsigned char second_lo, second_hi;
    int length;
  };
  static constexpr Row kRows[] = {
      {0x01, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  for (std::size_t i = 0; i < s.size();) {
    auto lead = static_cast<unsigned char>(s[i]);
    const Row* row = nullptr;
    for (const Row& r : kRows)
      if (lead >= r.lo && lead <= r.hi) row = &r;
    // The length test comes before any later byte is read, so a sequence cut off by the end of the
    // text is refused and not read past.
    if (!row || i + row->length > s.size()) return false;
    for (int k = 1; k < row->length; ++k) {
      auto byte = static_cast<unsigned char>(s[i + k]);
      bool ok = k == 1 ? byte >= row->second_lo && byte <= row->second_hi : byte >= 0x80 && byte <= 0xBF;
      if (!ok) return false;
    }
    auto tail = [&](std::size_t k) { return static_cast<unsigned char>(s[i + row->length - k]); };
    // tail(1) is the character's last byte. A code point ending in FFFE or FFFF has BF and then BE
    // or BF as its last two bytes, with four set bits before them: U+FFFE is EF BF BE, and U+1FFFF
    // is F0 9F BF BF, where 9F & 0F is 0F.
    bool planeEnd = row->length >= 3 && tail(2) == 0xBF && (tail(1) == 0xBE || tail(1) == 0xBF) &&
                    (row->length == 3 ? lead == 0xEF : row->length == 4 && (tail(3) & 0x0F) == 0x0F);
    // U+FDD0 to U+FDEF are encoded as EF B7 90 to EF B7 AF, so the first two bytes are fixed and
    // the last one decides.
    bool arabicBlock = row->length == 3 && lead == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xB7 &&
                       tail(1) >= 0x90 && tail(1) <= 0xAF;
    if (planeEnd || arabicBlock) return false;
    i += row->length;
  }
  return true;
}

// Text that D-Bus carries: ASCII, and two-, three- and four-byte characters. With
// `odd`, some of the characters are pieces it refuses (kOdd).
std::string busText(FuzzedDataProvider& in, bool odd = false) {
  static const char* const kWide[] = {"\u00e9", "\u20ac", "\U0001F600", "\u0800", "\U0010FFFD"};
  std::string text;
  // An exhausted provider keeps returning minimum values, so the loop also ends when the input
  // does instead of padding the text with filler.
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 12); n > 0 && in.remaining_bytes(); --n) {
    // Three quarters of the byte range become printable ASCII, 0x20 to 0x7E: 0x41 gives 'a', and
    // 0x5F wraps round to a space. From 0xE0 up the byte picks a refused piece when `odd` is set;
    // the rest pick a wide character.
    auto c = in.ConsumeIntegral<std::uint8_t>();
    if (c < 0xC0)
      text += static_cast<char>(0x20 + c % 0x5F);
    else if (odd && c >= 0xE0)
      text += kOdd[c % std::size(kOdd)];
    else
      text += kWide[c % std::size(kWide)];
  }
  return text;
}

// Text mostly of pieces D-Bus refuses.
std::string oddText(FuzzedDataProvider& in) {
  std::string text;
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 6); n > 0 && in.remaining_bytes(); --n)
    text += in.ConsumeBool() ? std::string(kOdd[in.ConsumeIntegral<std::uint8_t>() % std::size(kOdd)])
                             : busText(in);
  return text;
}

// Few keys, so that they repeat.
std::string busKey(FuzzedDataProvider& in, bool odd = false) {
  static const char* const kKeys[] = {"app", "metadata", "title", "subtitle", "artwork", ""};
  // 240 of 256 values pick one of the six fixed keys, 40 values each; the other 16 make free text.
  // Repeats matter because a key given twice must make the reader refuse the payload.
  auto pick = in.ConsumeIntegral<std::uint8_t>();
  return pick < 0xF0 ? kKeys[pick % std::size(kKeys)] : busText(in, odd);
}

// ---- From the bus ----

// A D-Bus value as written: its signature and contents.
struct Wire {
  std::string signature;
  // Held as 64 raw bits whatever the type; the writer and the model each take the part their type
  // needs, so the two must narrow it alike.
  std::uint64_t bits = 0;  // integers, booleans, doubles
  std::string text;        // s o g
  std::vector<std::uint8_t> bytes;
  // keys[i] belongs to items[i], so both lists must grow together; the other signatures leave this
  // one empty.
  std::vector<std::string> keys;  // a{sv}, a{ss}, a(ayv): one for each item
  std::vector<Wire> items;        // their values; av's and as's items; v's one; (iv)'s two

  static Wire of(std::string signature, std::vector<Wire> items = {}) {
    Wire w;
    w.signature = std::move(signature);
    w.items = std::move(items);
    return w;
  }
  static Wire string(std::string text) {
    Wire w = of("s");
    w.text = std::move(text);
    return w;
  }
};

// Declared early because values and dictionaries build each other.
Wire wireValue(FuzzedDataProvider& in, int depth);

// a{sv}, a{ss}, or a(ayv) with `byteKeys`.
Wire wireDictionary(FuzzedDataProvider& in, int depth, bool stringValues, bool byteKeys = false) {
  Wire w = Wire::of(byteKeys ? "a(ayv)" : stringValues ? "a{ss}" : "a{sv}");
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 6); n > 0 && in.remaining_bytes(); --n) {
    // Text that D-Bus refuses as a string is used just for byte keys. In an a{sv} it would make
    // the write fail and waste the input.
    w.keys.push_back(byteKeys && in.ConsumeBool() ? oddText(in) : busKey(in));
    w.items.push_back(stringValues ? Wire::string(busText(in)) : wireValue(in, depth + 1));
  }
  return w;
}

// One value for a variant; containers while the depth allows.
Wire wireValue(FuzzedDataProvider& in, int depth) {
  static const char* const kScalars[] = {"s", "b", "d", "x", "t", "i", "u", "n", "q", "y", "o", "g"};
  auto kind = in.ConsumeIntegralInRange<int>(0, 21);
  // At the depth limit, or once the input is used up, the remainder maps container kinds onto the
  // 12 scalars, which ends the recursion: kind 13 becomes 1, a boolean.
  if (depth >= kMaxGeneratedDepth || !in.remaining_bytes()) kind %= 12;
  if (kind < 12) {
    Wire w = Wire::of(kScalars[kind]);
    // Object paths and signatures must be well formed for sd-bus to accept them, so they come from
    // fixed choices; the payload's rules refuse both types anyway.
    if (w.signature == "s")
      w.text = busText(in);
    else if (w.signature == "o")
      w.text = in.ConsumeBool() ? "/" : "/org/pelquin";
    else if (w.signature == "g")
      w.text = in.ConsumeBool() ? "" : "a{sv}";
    else
      w.bits = in.ConsumeIntegral<std::uint64_t>();
    return w;
  }
  // Dictionaries and variant arrays own two numbers each, so they come up twice as often and
  // nesting grows deep enough to cross the payload's bound.
  switch (kind) {
    case 12: {
      Wire w = Wire::of("ay");
      w.bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 16));
      return w;
    }
    case 13:
    case 14: return wireDictionary(in, depth, false);
    case 15:
    case 16: {
      Wire w = Wire::of("av");
      for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 4); n > 0 && in.remaining_bytes(); --n)
        w.items.push_back(wireValue(in, depth + 1));
      return w;
    }
    // Items in braces are evaluated left to right, so the same input gives the same two strings
    // with any compiler.
    case 17: return Wire::of("as", {Wire::string(busText(in)), Wire::string(busText(in))});
    case 18: return wireDictionary(in, depth, true);
    case 19: {
      // A struct around a byte array is how a payload carries a string that D-Bus would not take
      // as one, so either sort of text may go in.
      Wire w = Wire::of("(ay)");
      w.text = in.ConsumeBool() ? oddText(in) : busText(in);
      return w;
    }
    case 20: return wireDictionary(in, depth, false, true);
    default: {
      // A variant directly inside a variant, and an index paired with a variant, are both valid on
      // the bus but have no place in a payload; they check that the reader refuses valid messages
      // too.
      Wire inner = wireValue(in, depth + 1);
      if (in.ConsumeBool()) return Wire::of("v", {std::move(inner)});
      Wire index = Wire::of("i");
      index.bits = in.ConsumeIntegral<std::uint32_t>();
      return Wire::of("(iv)", {std::move(index), std::move(inner)});
    }
  }
}

int write(sd_bus_message* m, const Wire& w);

// The container's signature must match exactly what write then appends, or sd-bus returns an
// error. After a failure the container is left open, which is harmless because the caller drops
// the whole message.
int writeVariant(sd_bus_message* m, const Wire& w) {
  int r = sd_bus_message_open_container(m, 'v', w.signature.c_str());
  if (r >= 0) r = write(m, w);
  return r < 0 ? r : sd_bus_message_close_container(m);
}

template <class T>
int writeBasic(sd_bus_message* m, char type, std::uint64_t bits) {
  T value{};
  // Copies the first bytes of the 64 bits, which are the low ones on a little-endian machine;
  // there it agrees with the casts in expectedValue. Bits 0x1FFFE become 0xFFFE, which is 65534 as
  // 'q' and -2 as 'n'.
  std::memcpy(&value, &bits, sizeof value);
  return sd_bus_message_append_basic(m, type, &value);
}

int write(sd_bus_message* m, const Wire& w) {
  const std::string& s = w.signature;
  if (s == "s" || s == "o" || s == "g") return sd_bus_message_append_basic(m, s[0], w.text.c_str());
  if (s == "b") {
    // sd-bus reads a boolean through a pointer to int, so a C++ bool would be too small. The
    // lowest bit decides, as it does in the model.
    int b = (w.bits & 1) != 0;
    return sd_bus_message_append_basic(m, 'b', &b);
  }
  if (s == "d") return writeBasic<double>(m, 'd', w.bits);
  if (s == "x") return writeBasic<std::int64_t>(m, 'x', w.bits);
  if (s == "t") return writeBasic<std::uint64_t>(m, 't', w.bits);
  if (s == "i") return writeBasic<std::int32_t>(m, 'i', w.bits);
  if (s == "u") return writeBasic<std::uint32_t>(m, 'u', w.bits);
  if (s == "n") return writeBasic<std::int16_t>(m, 'n', w.bits);
  if (s == "q") return writeBasic<std::uint16_t>(m, 'q', w.bits);
  if (s == "y") return writeBasic<std::uint8_t>(m, 'y', w.bits);
  if (s == "ay") return sd_bus_message_append_array(m, 'y', w.bytes.data(), w.bytes.size());
  if (s == "(ay)") {
    int r = sd_bus_message_open_container(m, 'r', "ay");
    // Pointer and length are passed, so a NUL inside the text is carried; the string types above
    // go by c_str and would end there.
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', w.text.data(), w.text.size());
    return r < 0 ? r : sd_bus_message_close_container(m);
  }
  if (s == "a(ayv)") {
    int r = sd_bus_message_open_container(m, 'a', "(ayv)");
    // r carries the first error through the remaining steps: each one is skipped once r is
    // negative, and that error is what the caller gets.
    for (std::size_t i = 0; r >= 0 && i < w.items.size(); ++i) {
      r = sd_bus_message_open_container(m, 'r', "ayv");
      if (r >= 0) r = sd_bus_message_append_array(m, 'y', w.keys[i].data(), w.keys[i].size());
      if (r >= 0) r = writeVariant(m, w.items[i]);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
  }
  if (s == "a{sv}" || s == "a{ss}") {
    bool strings = s == "a{ss}";
    int r = sd_bus_message_open_container(m, 'a', strings ? "{ss}" : "{sv}");
    for (std::size_t i = 0; r >= 0 && i < w.items.size(); ++i) {
      r = sd_bus_message_open_container(m, 'e', strings ? "ss" : "sv");
      if (r >= 0) r = sd_bus_message_append_basic(m, 's', w.keys[i].c_str());
      // Values of a{ss} are bare strings, while those of a{sv} need a variant around them that
      // names their type.
      if (r >= 0) r = strings ? write(m, w.items[i]) : writeVariant(m, w.items[i]);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
  }
  if (s == "av" || s == "as") {
    int r = sd_bus_message_open_container(m, 'a', s == "av" ? "v" : "s");
    for (const Wire& item : w.items)
      if (r >= 0) r = s == "av" ? writeVariant(m, item) : write(m, item);
    return r < 0 ? r : sd_bus_message_close_container(m);
  }
  if (s == "v") return writeVariant(m, w.items.at(0));
  if (s == "(iv)") {
    int r = sd_bus_message_open_container(m, 'r', "iv");
    if (r >= 0) r = write(m, w.items.at(0));
    if (r >= 0) r = writeVariant(m, w.items.at(1));
    return r < 0 ? r : sd_bus_message_close_container(m);
  }
  return -EINVAL;
}

// What the payload's rules make of a value inside a variant, at the nesting `depth` of
// the dictionary or array holding it; null when they refuse it.
objc::Id expectedDictionary(const Wire& w, int depth);

// Written separately from the reader so that the two can disagree. A refusal anywhere inside gives
// null, and each container passes that up until the whole payload is refused.
objc::Id expectedValue(const Wire& w, int depth) {
  const std::string& s = w.signature;
  if (s == "s") return NSString::make(w.text);
  if (s == "b") return NSNumber::make((w.bits & 1) != 0);
  if (s == "d") {
    double d = 0;
    std::memcpy(&d, &w.bits, sizeof d);
    return NSNumber::make(d);
  }
  if (s == "x") return NSNumber::make(static_cast<std::int64_t>(w.bits));
  if (s == "t") {
    // Numbers are kept as signed 64-bit integers, so 9223372036854775807 is the largest accepted
    // and 9223372036854775808 is refused rather than turned negative.
    if (w.bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullptr;
    return NSNumber::make(static_cast<std::int64_t>(w.bits));
  }
  // The inner cast narrows and fixes the sign before widening: with the low 32 bits all set, 'i'
  // gives -1 and 'u' gives 4294967295.
  if (s == "i") return NSNumber::make(std::int64_t{static_cast<std::int32_t>(w.bits)});
  if (s == "u") return NSNumber::make(std::int64_t{static_cast<std::uint32_t>(w.bits)});
  if (s == "n") return NSNumber::make(std::int64_t{static_cast<std::int16_t>(w.bits)});
  if (s == "q") return NSNumber::make(std::int64_t{static_cast<std::uint16_t>(w.bits)});
  if (s == "y") return NSNumber::make(std::int64_t{static_cast<std::uint8_t>(w.bits)});
  if (s == "ay") return NSData::make(w.bytes);
  if (s == "(ay)") return NSString::make(w.text);
  if (s == "a{sv}" || s == "a(ayv)") return expectedDictionary(w, depth + 1);
  if (s == "av") {
    // An array counts as a level of its own, so one past the bound is refused even when it is
    // empty.
    if (depth + 1 > kDepthBound) return nullptr;
    std::vector<objc::Id> items;
    for (const Wire& item : w.items) {
      objc::Id value = expectedValue(item, depth + 1);
      if (!value) return nullptr;
      items.push_back(std::move(value));
    }
    return NSArray::make(std::move(items));
  }
  return nullptr;  // o g as a{ss} v (iv): no Foundation counterpart in a payload
}

// `depth` is this dictionary's own level, and its values get the same number because expectedValue
// adds one itself when it meets a container.
objc::Id expectedDictionary(const Wire& w, int depth) {
  if ((w.signature != "a{sv}" && w.signature != "a(ayv)") || depth > kDepthBound) return nullptr;
  NSDictionary::Entries entries;
  for (std::size_t i = 0; i < w.items.size(); ++i) {
    objc::Id converted = expectedValue(w.items[i], depth);
    if (!converted) return nullptr;
    const std::string& key = w.keys[i];
    // try_emplace reports whether the key was new, so a repeat refuses the payload instead of
    // letting the first or last value win.
    if (!entries.try_emplace(key, NSDictionary::Entry{NSString::make(key), std::move(converted)}).second)
      return nullptr;  // a key given twice
  }
  return NSDictionary::make(std::move(entries));
}

// sd-bus needs a bus object to make messages, and a socket pair provides one without a running
// daemon. The object is held by pointer and never destroyed, so no destructor runs for it at exit.
BusPtr& messageBus() {
  static BusPtr* bus = [] {
    int fds[2];
    sd_bus* raw = nullptr;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 || sd_bus_new(&raw) < 0 ||
        sd_bus_set_fd(raw, fds[0], fds[0]) < 0 || sd_bus_start(raw) < 0)
      std::abort();
    return new BusPtr(raw);  // one for the whole run; nothing is ever sent on it
  }();
  return *bus;
}

MessagePtr newMessage() {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(messageBus().get(), &raw, "org.pelquin.Fuzz", "/f", "org.pelquin.Fuzz",
                                     "M") < 0)
    std::abort();
  return MessagePtr(raw);
}

// Seals as sending does, and rewinds for reading.
void seal(sd_bus_message* m) {
  // A message can be read only after it is sealed, and the seal needs a serial number, here 1. The
  // rewind goes back to the start of the whole body, not just of the current container.
  if (sd_bus_message_seal(m, 1, 0) < 0 || sd_bus_message_rewind(m, true) < 0) std::abort();
}

// A payload the reader yielded goes out again and comes back unchanged.
void checkTravelsBack(NSDictionary* payload) {
  // Whatever the reader yields must pass the sender's own check, so a refusal here means the two
  // directions follow different rules.
  if (auto why = appsupport::unconvertiblePayload(payload)) {
    std::fprintf(stderr, "a payload read from the bus cannot travel: %s\n", why->c_str());
    mismatch("payload", payload, nullptr);
  }
  MessagePtr m = newMessage();
  if (appsupport::appendPayload(m.get(), payload) < 0) mismatch("appendPayload failed on", payload, nullptr);
  seal(m.get());
  objc::Ref<NSDictionary> back = appsupport::readPayload(m.get());
  if (!exactlyEqual(payload, back)) mismatch("Foundation -> bus -> Foundation", payload, back);
}

void fromTheBus(FuzzedDataProvider& in) {
  // Of 256 values, 176 give an a{sv}, 48 an a(ayv) and 32 an arbitrary value. The last group is
  // mostly not a dictionary at all, which the reader must answer with null.
  auto pick = in.ConsumeIntegral<std::uint8_t>();
  Wire body = pick < 0xB0   ? wireDictionary(in, 0, false)
              : pick < 0xE0 ? wireDictionary(in, 0, false, true)
                            : wireValue(in, 0);
  MessagePtr m = newMessage();
  if (write(m.get(), body) < 0) return;  // sd-bus's own limits: not the reader's concern
  seal(m.get());
  // The body itself is nesting level 1, the same start that fromFoundation uses.
  objc::Id expected = expectedDictionary(body, 1);
  objc::Ref<NSDictionary> read = appsupport::readPayload(m.get());
  // Checks refusals as well as contents: when the model gives null, the reader must give null too.
  if (!exactlyEqual(expected, read)) mismatch("bus -> Foundation", expected, read);
  if (read) checkTravelsBack(read.get());
}

// ---- From Foundation ----

struct Made {
  objc::Id value;
  // Worked out while the value is built, so the verdict does not depend on the code being tested.
  bool travels;
};

Made foundationValue(FuzzedDataProvider& in, int depth);

Made foundationDictionary(FuzzedDataProvider& in, int depth) {
  NSDictionary::Entries entries;
  bool travels = depth <= kDepthBound;
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 5); n > 0 && in.remaining_bytes(); --n) {
    std::string key = in.ConsumeBool() ? busKey(in, true) : in.ConsumeRandomLengthString(8);
    Made value = foundationValue(in, depth);
    // A repeated key keeps its first value and the new one is dropped, so the dropped value's
    // verdict must not count. Otherwise a foreign object that never got in would mark the
    // dictionary as unable to travel.
    if (entries.try_emplace(key, NSDictionary::Entry{NSString::make(key), value.value}).second)
      travels = travels && value.travels;
  }
  return {NSDictionary::make(std::move(entries)), travels};
}

// A value held by a dictionary or array at nesting `depth`.
Made foundationValue(FuzzedDataProvider& in, int depth) {
  auto kind = in.ConsumeIntegralInRange<int>(0, 8);
  // The remainder maps dictionaries and arrays, kinds 6 to 8, onto the six leaf kinds: 7 becomes
  // 1, a data object. This ends the recursion.
  if (depth >= kMaxGeneratedDepth || !in.remaining_bytes()) kind %= 6;
  switch (kind) {
    case 0: {
      std::string text = in.ConsumeBool() ? busText(in, true) : in.ConsumeRandomLengthString(12);
      return {NSString::make(text), true};
    }
    case 1:
      return {NSData::make(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 16))),
              true};
    case 2: return {NSNumber::make(in.ConsumeBool()), true};
    case 3: return {NSNumber::make(in.ConsumeIntegral<std::int64_t>()), true};
    case 4: {
      // Raw bits reach NaNs with different payloads, infinities and denormals, which arithmetic
      // would seldom produce.
      auto bits = in.ConsumeIntegral<std::uint64_t>();
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      return {NSNumber::make(d), true};
    }
    // A bare instance of the root class is none of the kinds a payload knows, so one of them
    // anywhere makes the whole value unable to travel.
    case 5: return {class_createInstance(objc::rootClass()), false};
    case 6: return foundationDictionary(in, depth + 1);
    default: {
      std::vector<objc::Id> items;
      // The array's own level is tested before its items, so an empty array past the bound is also
      // marked as unable to travel.
      bool travels = depth + 1 <= kDepthBound;
      for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 4); n > 0 && in.remaining_bytes(); --n) {
        Made item = foundationValue(in, depth + 1);
        travels = travels && item.travels;
        items.push_back(std::move(item.value));
      }
      return {NSArray::make(std::move(items)), travels};
    }
  }
}

void fromFoundation(FuzzedDataProvider& in) {
  Made payload = foundationDictionary(in, 1);
  const NSDictionary* dictionary = asDictionary(payload.value);
  auto why = appsupport::unconvertiblePayload(dictionary);
  // `why` holds a reason when the payload is refused, so the two flags should be opposites; when
  // they are equal, the model and the code disagree.
  if (why.has_value() == payload.travels) {
    std::fprintf(stderr, "the rules say it %s, unconvertiblePayload says %s\n",
                 payload.travels ? "travels" : "cannot travel", why ? why->c_str() : "it travels");
    mismatch("payload", payload.value, nullptr);
  }
  if (!payload.travels) return;
  MessagePtr m = newMessage();
  if (appsupport::appendPayload(m.get(), dictionary) < 0)
    mismatch("appendPayload failed on", payload.value, nullptr);
  seal(m.get());
  // One key that D-Bus refuses moves the whole dictionary to byte keys. An empty dictionary has no
  // such key, so all_of is true and {sv} is expected.
  bool stringKeys =
      std::ranges::all_of(dictionary->entries(), [](const auto& e) { return busString(e.first); });
  char type = 0;
  const char* contents = nullptr;
  // Looks at the body's outer type without consuming it, so readPayload below still starts at the
  // beginning. Nested dictionaries are not examined for their form here.
  if (sd_bus_message_peek_type(m.get(), &type, &contents) <= 0 || type != 'a' || !contents ||
      std::string_view(contents) != (stringKeys ? "{sv}" : "(ayv)")) {
    std::fprintf(stderr, "the payload went as a%s; its keys %s strings\n", contents ? contents : "?",
                 stringKeys ? "are all" : "are not all");
    mismatch("payload", payload.value, nullptr);
  }
  objc::Ref<NSDictionary> back = appsupport::readPayload(m.get());
  if (!exactlyEqual(payload.value, back)) mismatch("Foundation -> bus -> Foundation", payload.value, back);
}

}  // namespace

// One bit of the input picks the direction and the rest describes the value, so a single corpus
// serves both. Disagreements end in abort; returning 0 means the input was handled, including
// those given up early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    fromTheBus(in);
  else
    fromFoundation(in);
  return 0;
}
