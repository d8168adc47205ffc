/*
 * Walks two payloads, or one, by trying each kind in turn and recursing into arrays and
 * dictionaries. A null is handled before any cast, and an object of no payload kind falls through
 * to the end, where it is compared by identity or written as its class name.
 */
#include "tests/support/payload_text.h"

#include <cstdio>

#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/number.h"

namespace pelquin::test {

bool samePayload(id a, id b) {
  if (!a || !b) return a == b;
  if (const NSString* s = asString(a)) return asString(b) && s->view() == asString(b)->view();
  if (const NSData* d = asData(a)) return d->isEqualToData(asData(b));
  // The value is a std::variant, whose == first compares which alternative is held, so the integer
  // 1 and the double 1.0 differ.
  if (const NSNumber* n = asNumber(a)) return asNumber(b) && n->value() == asNumber(b)->value();
  if (const NSArray* x = asArray(a)) {
    const NSArray* y = asArray(b);
    if (!y || x->count() != y->count()) return false;
    for (std::size_t i = 0; i < x->items().size(); ++i)
      if (!samePayload(x->items()[i], y->items()[i])) return false;
    return true;
  }
  if (const NSDictionary* x = asDictionary(a)) {
    const NSDictionary* y = asDictionary(b);
    if (!y || x->count() != y->count()) return false;
    // The counts are already equal, so finding an equal entry in y for each key of x leaves no
    // room for an extra key in y.
    for (const auto& [key, entry] : x->entries())
      if (!samePayload(entry.value, y->objectForKey(std::string_view(key)))) return false;
    return true;
  }
  return a == b;
}

std::string describePayload(id value) {
  if (!value) return "nil";
  if (const NSString* s = asString(value)) return "s\"" + s->str() + "\"";
  if (const NSData* d = asData(value)) {
    std::string out = "<";
    // Two hex digits and the terminating null that snprintf writes.
    char hex[3];
    for (auto byte : d->bytes()) {
      std::snprintf(hex, sizeof hex, "%02x", byte);
      out += hex;
    }
    return out + ">";
  }
  if (const NSNumber* n = asNumber(value)) {
    // Tested before the numeric forms, or a boolean would be written as a number.
    if (n->isBool()) return n->boolValue() ? "true" : "false";
    if (const double* d = std::get_if<double>(&n->value())) {
      char text[32];
      // 17 significant digits tell any two different finite doubles apart: 0.5 gives d0.5, but 0.1
      // gives d0.10000000000000001.
      std::snprintf(text, sizeof text, "d%.17g", *d);
      return text;
    }
    return "x" + std::to_string(n->longLongValue());
  }
  if (const NSArray* a = asArray(value)) {
    std::string out = "[";
    for (std::size_t i = 0; i < a->items().size(); ++i)
      out += (i ? ", " : "") + describePayload(a->items()[i]);
    return out + "]";
  }
  if (const NSDictionary* d = asDictionary(value)) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, entry] : d->entries()) {
      out += (first ? "\"" : ", \"") + key + "\": " + describePayload(entry.value);
      first = false;
    }
    return out + "}";
  }
  return std::string("<") + value->isa->name + ">";
}

}  // namespace pelquin::test
