#include "desktop/output/message_text.h"

#include <nettle/sha2.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "desktop/text/json_text.h"
#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

using Json = nlohmann::ordered_json;

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest;
  sha256_digest(&context, digest.size(), digest.data());
  std::string hex;
  for (auto byte : digest) {
    std::array<char, 3> two;
    std::snprintf(two.data(), two.size(), "%02x", byte);
    hex += two.data();
  }
  return hex;
}

// The payload as JSON text, written as it is walked: a dictionary's keys are unique
// and in order already, so nothing is looked up or inserted (an ordered JSON object
// would search its keys for each one, a cost that grows with the square of their
// number). Each byte buffer is the next of `buffers`, which a depth-first walk met in
// this same order (message_check.h).
struct JsonWriter {
  const std::vector<Buffer>& buffers;
  std::string& out;
  std::size_t nextBuffer = 0;

  void write(const Value& value) {
    if (const auto* s = value.as<std::string>()) {
      out += jsonString(*s);
    } else if (const auto* b = value.as<bool>()) {
      out += *b ? "true" : "false";
    } else if (const auto* i = value.as<std::int64_t>()) {
      out += std::to_string(*i);
    } else if (const auto* r = value.as<double>()) {
      out += Json(*r).dump();  // nlohmann's reals, as the other JSON lines write them
    } else if (const auto* d = value.as<Bytes>()) {
      buffer(*d);
    } else if (const auto* entries = value.as<Entries>()) {
      out += '{';
      for (auto it = entries->begin(); it != entries->end(); ++it) {
        if (it != entries->begin()) out += ',';
        out.append(jsonString(it->key)).append(":");
        write(it->value);
      }
      out += '}';
    } else if (const auto* items = value.as<Items>()) {
      out += '[';
      for (auto it = items->begin(); it != items->end(); ++it) {
        if (it != items->begin()) out += ',';
        write(*it);
      }
      out += ']';
    } else if (const auto* other = value.as<OtherObject>()) {
      out += jsonString("<" + other->className + ">");
    } else {
      out += "null";
    }
  }

  // The digest is taken here only: a listener keeping up with a busy app should not hash
  // what it does not print.
  void buffer(const Bytes& data) {
    out.append("{\"bytes\":").append(std::to_string(data.size()));
    out.append(",\"sha256\":\"").append(sha256Hex(data)).append("\"");
    if (nextBuffer < buffers.size()) {
      const Buffer& described = buffers[nextBuffer++];
      if (described.png)
        out.append(",\"png\":{\"width\":")
            .append(std::to_string(described.png->first))
            .append(",\"height\":")
            .append(std::to_string(described.png->second))
            .append("}");
      if (described.file) out.append(",\"file\":").append(jsonString(*described.file));
    }
    out += '}';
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
std::string otherEntries(const Value& dictionary, std::initializer_list<std::string_view> known,
                         std::string_view prefix) {
  std::string text;
  const auto* entries = dictionary.as<Entries>();
  if (!entries) return text;
  for (const auto& [key, entry] : *entries) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    text.append(" ").append(word(std::string(prefix) + key)).append("=").append(humanValue(entry));
  }
  return text;
}

}  // namespace

std::string realText(double real) {
  std::array<char, 32> text;
  auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), real);
  std::string shown(text.data(), ec == std::errc() ? end : text.data());
  // Said as a real even when it is whole, so that 1.0 is not taken for the integer 1.
  if (shown.find_first_of(".eEn") == std::string::npos) shown += ".0";
  return shown;
}

std::string humanValue(const Value& value) {
  if (const auto* s = value.as<std::string>()) return quotedText(*s);
  if (const auto* b = value.as<bool>()) return *b ? "true" : "false";
  if (const auto* i = value.as<std::int64_t>()) return std::to_string(*i);
  if (const auto* r = value.as<double>()) return realText(*r);
  std::string text;
  if (const auto* d = value.as<Bytes>())
    return text.append("<").append(std::to_string(d->size())).append(" bytes>");
  if (const auto* entries = value.as<Entries>()) {
    for (const auto& [key, entry] : *entries)
      text.append(text.empty() ? "{" : " ").append(word(key)).append("=").append(humanValue(entry));
    return text.empty() ? "{}" : text.append("}");
  }
  if (const auto* items = value.as<Items>()) {
    for (const auto& item : *items) text.append(text.empty() ? "[" : ", ").append(humanValue(item));
    return text.empty() ? "[]" : text.append("]");
  }
  if (const auto* other = value.as<OtherObject>()) return word("<" + other->className + ">");
  return "null";
}

std::string humanLine(const Received& message) {
  std::string line = word(message.name) + " app=" + word(message.app);
  std::string others = otherEntries(*message.userInfo, {"app", "metadata"}, "");
  if (message.registration) return line + others;
  if (!message.next) return line + " (no next track)" + others;
  const Track& track = *message.next;
  // Appended, not concatenated: a title may be tens of megabytes, each copy of it counts.
  line.append(" title=").append(track.title ? quotedText(*track.title) : "none");
  line.append(" subtitle=").append(track.subtitle ? quotedText(*track.subtitle) : "none");
  const Buffer* artwork = message.artwork();
  line += " artwork=" + (artwork ? artworkText(*artwork) : "none");
  const Value* metadata = message.userInfo->find("metadata");
  if (metadata) line.append(otherEntries(*metadata, {"title", "subtitle", "artwork"}, "metadata."));
  return line.append(others);
}

std::string humanLine(const NotUnderstood& message) {
  return (message.name.empty() ? std::string("a message") : word(message.name)) + " from " +
         word(message.sender) + " not understood: " + escapeControls(message.reason);
}

std::string jsonLine(const Received& message) {
  std::string line = "{\"message\":" + jsonString(message.name) + ",\"userInfo\":";
  JsonWriter{message.buffers, line}.write(*message.userInfo);
  line += '}';
  return line;
}

std::string jsonLine(const NotUnderstood& message) {
  Json json{{"error", message.reason}, {"sender", message.sender}};
  if (!message.name.empty()) json["message"] = message.name;
  return jsonText(json);
}

}  // namespace ctl
