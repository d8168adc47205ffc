/*
 * Turns one received message into the line to print. Each render makes a Converter, which walks
 * the payload recursively, describes the byte buffers it meets and writes them to files when there
 * is a folder. For JSON that walk also builds the output. For the human line it only gathers the
 * descriptions, and humanLine then looks the artwork up among them, so the walk has to come first.
 */
#include "sim/ctl/message_text.h"

#include <nettle/sha2.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/foundation/foundation.h"
#include "platform/uikit/png_size.h"
#include "sim/ctl/json_text.h"
#include "sim/ctl/names.h"

namespace ctl {

namespace {

using Json = nlohmann::ordered_json;

// Gives two lowercase digits for each byte, 64 characters in all.
std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest;
  sha256_digest(&context, digest.size(), digest.data());
  std::string hex;
  for (auto byte : digest) {
    // Room for two digits and the terminating NUL; the width in the format keeps the leading zero,
    // so 10 becomes "0a".
    std::array<char, 3> two;
    std::snprintf(two.data(), two.size(), "%02x", byte);
    hex += two.data();
  }
  return hex;
}

// Makes a title fit for a file name: ASCII letters and digits stay, and each run of other bytes
// becomes one dash. "Hello, World!" gives "Hello-World", since leading dashes are never added and
// trailing ones are removed. A title with no such letter or digit gives "artwork".
std::string slug(std::string_view title) {
  std::string out;
  for (char c : title) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) out += c;
    else if (!out.empty() && out.back() != '-') out += '-';
    // At most one character is added in each round, so the result stops at exactly 40.
    if (out.size() >= 40) break;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "artwork" : out;
}

// Gives an empty string when the object is no dictionary or the entry is no string, so callers
// cannot tell a missing text from an empty one.
std::string text(id dictionary, std::string_view key) {
  const NSDictionary* d = asDictionary(dictionary);
  const NSString* s = d ? asString(d->objectForKey(key)) : nullptr;
  return s ? s->str() : std::string();
}

}  // namespace

MessageText::MessageText(bool json, std::optional<std::filesystem::path> artworkDir)
    : json_(json), artworkDir_(std::move(artworkDir)) {}

namespace {

// What one byte buffer of a message is: its digest, its PNG size, where it was saved.
struct Buffer {
  std::size_t bytes;
  std::string sha256;
  std::optional<std::pair<int, int>> png;
  std::optional<std::string> file;

  // The digest only when it is shown (JSON): a listener keeping up with a busy app
  // should not hash what it does not print.
  static Buffer of(const NSData& data, bool digest) {
    Buffer buffer{data.length(), digest ? sha256Hex(data.bytes()) : std::string(), std::nullopt, std::nullopt};
    buffer.png = uikit::pngPixelSize(data.bytes());
    return buffer;
  }

  Json json() const {
    Json j{{"bytes", bytes}, {"sha256", sha256}};
    // Keys without a value are left out, not written as null.
    if (png) j["png"] = {{"width", png->first}, {"height", png->second}};
    if (file) j["file"] = *file;
    return j;
  }
};

// Saves the bytes as DIR/NNN-title.png; the path, or nothing when it cannot be written.
std::optional<std::string> save(const std::filesystem::path& dir, int sequence, std::string_view title,
                                const NSData& data, bool png) {
  std::array<char, 16> number;
  // Pads to at least three digits: 7 gives "007-" and 1234 gives "1234-". The buffer has room for
  // any int.
  std::snprintf(number.data(), number.size(), "%03d-", sequence);
  auto path = dir / (number.data() + slug(title) + (png ? ".png" : ".bin"));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.bytes().data()), static_cast<std::streamsize>(data.length()));
  // A stream that failed to open or to write stays failed, so this one test covers the opening,
  // the writing and the flush.
  if (!out.flush()) return std::nullopt;
  return path.string();
}

// Serves a single message. It holds a reference to the MessageText's folder, so it must not
// outlive that object.
struct Converter {
  const std::optional<std::filesystem::path>& dir;
  int sequence;
  std::string title;  // names the saved files
  bool digests;
  std::optional<std::string> lastSaved;
  std::map<const NSData*, Buffer> described;  // each buffer decoded once per message

  Json value(id object) {
    if (const NSString* s = asString(object)) return s->str();
    if (const NSNumber* n = asNumber(object)) {
      // Asked before the number kinds, because a boolean is an NSNumber too and should print as
      // true or false, not as a number.
      if (n->isBool()) return n->boolValue();
      if (std::holds_alternative<double>(n->value())) return n->doubleValue();
      return n->longLongValue();
    }
    if (const NSData* d = asData(object)) return buffer(*d).json();
    if (const NSDictionary* d = asDictionary(object)) {
      Json j = Json::object();
      // Nested containers recurse, and ordered_json keeps the keys in the order in which entries()
      // yields them.
      for (const auto& [key, entry] : d->entries()) j[key] = value(entry.value);
      return j;
    }
    if (const NSArray* a = asArray(object)) {
      Json j = Json::array();
      for (const auto& item : a->items()) j.push_back(value(item));
      return j;
    }
    // An object of another class is shown as its class name in angle brackets, so one odd value
    // does not cost the rest of the line.
    return object ? Json(std::string("<") + class_getName(object->isa) + ">") : Json(nullptr);
  }

  // What a human line needs of the payload: its buffers described (and saved), no JSON.
  void describe(id object) {
    if (const NSData* d = asData(object)) {
      buffer(*d);
    } else if (const NSDictionary* dict = asDictionary(object)) {
      for (const auto& [key, entry] : dict->entries()) describe(entry.value);
    } else if (const NSArray* a = asArray(object)) {
      for (const auto& item : a->items()) describe(item);
    }
  }

  // Descriptions are keyed by the object's address, which lets humanLine find the artwork again
  // from the same payload. The returned reference points into the map and stays valid as more
  // entries are added.
  const Buffer& buffer(const NSData& data) {
    auto buffer = Buffer::of(data, digests);
    if (dir) buffer.file = lastSaved = save(*dir, sequence, title, data, buffer.png.has_value());
    return described.insert_or_assign(&data, std::move(buffer)).first->second;
  }
};

// The human line; the artwork as the converter described it.
std::string humanLine(const std::string& name, id userInfo, const Converter& converter) {
  const NSDictionary* info = asDictionary(userInfo);
  std::string line = name;
  if (!info) return line + " (no payload)";
  if (auto app = text(userInfo, "app"); !app.empty()) line += " app=" + app;
  objc::Id metadata = info->objectForKey("metadata");
  // A next-track message without metadata means that nothing is next; for other messages the
  // missing metadata is not worth a word.
  if (!asDictionary(metadata)) return name == nextTrackMessage() ? line + " (no next track)" : line;
  // dump() adds the quotes and escapes quotes and line breaks inside the text, so a title cannot
  // split the line.
  line += " title=" + Json(text(metadata, "title")).dump() + " subtitle=" + Json(text(metadata, "subtitle")).dump();
  const NSData* artwork = asData(asDictionary(metadata)->objectForKey("artwork"));
  if (!artwork) return line + " artwork=none";
  // at() throws for an unknown key, so this relies on render having described the same userInfo
  // beforehand.
  const Buffer& buffer = converter.described.at(artwork);
  line += buffer.png ? " artwork=" + std::to_string(buffer.png->first) + "x" + std::to_string(buffer.png->second) + " PNG"
                     : " artwork=not a PNG";
  line += " (" + std::to_string(buffer.bytes) + " bytes)";
  if (converter.lastSaved) line += " saved=" + *converter.lastSaved;
  return line;
}

}  // namespace

std::string MessageText::render(int sequence, const std::string& name, id userInfo) {
  const NSDictionary* info = asDictionary(userInfo);
  objc::Id metadata = info ? info->objectForKey("metadata") : objc::Id();
  // The title is read from the metadata in both modes because it names the saved files; digests
  // are computed for JSON only.
  Converter converter{artworkDir_, sequence, text(metadata, "title"), json_, std::nullopt, {}};
  if (json_) return jsonText(Json{{"message", name}, {"userInfo", converter.value(userInfo)}});
  converter.describe(userInfo);
  return humanLine(name, userInfo, converter);
}

}  // namespace ctl
