/*
 * Makes the line listen prints for a message, in words for a person or as a JSON object. Both
 * forms walk the same tree of objects recursively: humanValue appends text, while Converter::value
 * builds a JSON value that jsonText then writes out. The human line puts the name, the app and the
 * track first and leaves the rest to otherEntries, which skips the keys it is told are already
 * dealt with. No state is kept from one call to the next.
 */
#include "desktop/output/message_text.h"

#include <nettle/sha2.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "desktop/text/json_text.h"
#include "desktop/text/terminal_text.h"
#include "platform/foundation/foundation.h"

namespace ctl {

namespace {

using Json = nlohmann::ordered_json;

// Gives 64 characters, two for each of the digest's 32 bytes.
std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest;
  sha256_digest(&context, digest.size(), digest.data());
  std::string hex;
  for (auto byte : digest) {
    // Room for two digits and the NUL that snprintf adds. The format keeps a leading zero, so byte
    // 10 becomes "0a".
    std::array<char, 3> two;
    std::snprintf(two.data(), two.size(), "%02x", byte);
    hex += two.data();
  }
  return hex;
}

// Holds a reference to the message's buffers, so it must not outlive that message.
struct Converter {
  const Buffers& buffers;

  Json value(id object) const {
    if (const NSString* s = asString(object)) return s->str();
    if (const NSNumber* n = asNumber(object)) {
      // Booleans are asked for first: they would otherwise fall through to the integer case and
      // lose their type in the JSON.
      if (n->isBool()) return n->boolValue();
      if (std::holds_alternative<double>(n->value())) return n->doubleValue();
      return n->longLongValue();
    }
    if (const NSData* d = asData(object)) return buffer(*d);
    if (const NSDictionary* d = asDictionary(object)) {
      // Made an object explicitly, because a default Json is null and an empty dictionary must
      // come out as {}; the array below gives [] in the same way. Keys stay in the order of
      // entries(), as ordered_json does not sort them.
      Json j = Json::object();
      for (const auto& [key, entry] : d->entries()) j[key] = value(entry.value);
      return j;
    }
    if (const NSArray* a = asArray(object)) {
      Json j = Json::array();
      for (const auto& item : a->items()) j.push_back(value(item));
      return j;
    }
    // A class not handled above is shown by its name in angle brackets; a null object becomes JSON
    // null.
    return object ? Json(std::string("<") + class_getName(object->isa) + ">") : Json(nullptr);
  }

  // The digest is taken here only: a listener keeping up with a busy app should not hash
  // what it does not print.
  Json buffer(const NSData& data) const {
    Json j{{"bytes", data.length()}, {"sha256", sha256Hex(data.bytes())}};
    // Looked up by the object's address, not its contents, so the walk must meet the very objects
    // the buffers were recorded under. A buffer not found keeps just its size and digest.
    auto it = buffers.find(&data);
    if (it == buffers.end()) return j;
    if (it->second.png) j["png"] = {{"width", it->second.png->first}, {"height", it->second.png->second}};
    if (it->second.file) j["file"] = *it->second.file;
    return j;
  }
};

std::string artworkText(const Buffer& buffer) {
  std::string text =
      buffer.png ? std::to_string(buffer.png->first) + "x" + std::to_string(buffer.png->second) + " PNG"
                 : "not a PNG";
  text += " (" + std::to_string(buffer.bytes) + " bytes)";
  if (buffer.file) text += " saved=" + word(*buffer.file);
  return text;
}

// The entries of `dictionary` other than `known`, as " prefixKEY=VALUE" each.
std::string otherEntries(const NSDictionary& dictionary, std::initializer_list<std::string_view> known,
                         std::string_view prefix) {
  std::string text;
  for (const auto& [key, entry] : dictionary.entries()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    // The prefix is joined to the key before word() sees it, so both are escaped as one name. The
    // leading space lets the result be appended straight to a line, and no entries give an empty
    // string.
    text.append(" ").append(word(std::string(prefix) + key)).append("=").append(humanValue(entry.value));
  }
  return text;
}

}  // namespace

std::string numberText(const NSNumber& number) {
  if (number.isBool()) return number.boolValue() ? "true" : "false";
  if (!std::holds_alternative<double>(number.value())) return std::to_string(number.longLongValue());
  // The shortest form of a double needs at most 24 characters, so 32 are enough.
  std::array<char, 32> text;
  auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), number.doubleValue());
  std::string shown(text.data(), ec == std::errc() ? end : text.data());
  // Said as a real even when it is whole, so that 1.0 is not taken for the integer 1.
  if (shown.find_first_of(".eEn") == std::string::npos) shown += ".0";
  // For example, 1.0 comes from to_chars as "1" and gets ".0"; 1e+30 is left alone for its e, and
  // inf and nan for their n.
  return shown;
}

std::string humanValue(id value) {
  if (const NSString* s = asString(value)) return quotedText(s->str());
  if (const NSNumber* n = asNumber(value)) return numberText(*n);
  std::string text;
  if (const NSData* d = asData(value))
    return text.append("<").append(std::to_string(d->length())).append(" bytes>");
  if (const NSDictionary* d = asDictionary(value)) {
    // Empty text means this is the first entry, which opens the brace; later ones get a space,
    // giving {a=1 b=2}. If it is still empty after the loop, there were no entries. Arrays work
    // the same way with "[" and ", ".
    for (const auto& [key, entry] : d->entries())
      text.append(text.empty() ? "{" : " ").append(word(key)).append("=").append(humanValue(entry.value));
    return text.empty() ? "{}" : text.append("}");
  }
  if (const NSArray* a = asArray(value)) {
    for (const auto& item : a->items()) text.append(text.empty() ? "[" : ", ").append(humanValue(item));
    return text.empty() ? "[]" : text.append("]");
  }
  return value ? word(std::string("<") + class_getName(value->isa) + ">") : "null";
}

std::string humanLine(const Received& message) {
  std::string line = word(message.name) + " app=" + word(message.app);
  // Worked out once for all three forms of the line. "app" is left out because it is already
  // shown, "metadata" because a track's entries are listed one by one below.
  std::string others = otherEntries(*message.userInfo, {"app", "metadata"}, "");
  if (message.registration) return line + others;
  if (!message.next) return line + " (no next track)" + others;
  const Track& track = *message.next;
  // Appended, not concatenated: a title may be tens of megabytes, each copy of it counts.
  line.append(" title=").append(track.title ? quotedText(*track.title) : "none");
  line.append(" subtitle=").append(track.subtitle ? quotedText(*track.subtitle) : "none");
  const Buffer* artwork = message.artwork();
  line += " artwork=" + (artwork ? artworkText(*artwork) : "none");
  // Dereferenced below without a test: a message that has a next track must hold a dictionary
  // under "metadata".
  const NSDictionary* metadata = asDictionary(message.userInfo->objectForKey("metadata"));
  return line.append(otherEntries(*metadata, {"title", "subtitle", "artwork"}, "metadata.")).append(others);
}

std::string humanLine(const NotUnderstood& message) {
  return (message.name.empty() ? std::string("a message") : word(message.name)) + " from " +
         word(message.sender) + " not understood: " + escapeControls(message.reason);
}

std::string jsonLine(const Received& message) {
  Converter converter{message.buffers};
  // The cast is there because value() takes a plain id; the converter only reads the objects.
  return jsonText(Json{{"message", message.name},
                       {"userInfo", converter.value(const_cast<NSDictionary*>(message.userInfo))}});
}

std::string jsonLine(const NotUnderstood& message) {
  Json json{{"error", message.reason}, {"sender", message.sender}};
  // The key is left out when the name is empty, rather than written as an empty string.
  if (!message.name.empty()) json["message"] = message.name;
  return jsonText(json);
}

}  // namespace ctl
