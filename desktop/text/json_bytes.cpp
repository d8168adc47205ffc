#include "desktop/text/json_bytes.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "desktop/text/byte_runs.h"
#include "desktop/text/code_points.h"
#include "desktop/text/utf8.h"

namespace ctl {

namespace {

constexpr std::string_view kMarker = "\xef\xb7\x90";  // U+FDD0, a noncharacter

// The code unit of the \uXXXX escape at `i`, or nothing.
std::optional<unsigned> escapedUnit(std::string_view json, std::size_t i) {
  if (json.size() - i < 6 || json[i] != '\\' || json[i + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  auto [end, ec] = std::from_chars(json.data() + i + 2, json.data() + i + 6, unit, 16);
  if (ec != std::errc() || end != json.data() + i + 6) return std::nullopt;
  return unit;
}

void appendHiddenByte(std::string& out, unsigned byte) {
  std::array<char, 8> escape;
  std::snprintf(escape.data(), escape.size(), "\\u%04x", byte);
  out.append(kMarker).append(escape.data());
}

// U+0080..U+00FF in UTF-8, as the byte it stands for, or nothing.
std::optional<char> hiddenByte(std::string_view text, std::size_t i) {
  if (i >= text.size()) return std::nullopt;
  auto sequence = utf8At(text.substr(i));
  if (!sequence || sequence->second < 0x80 || sequence->second > 0xFF) return std::nullopt;
  return static_cast<char>(sequence->second);
}

// The bytes that can be neither an escape nor the marker.
constexpr ByteSet kNoMarker = [] {
  ByteSet plain{};
  plain.fill(true);
  plain['\\'] = plain[static_cast<unsigned char>(kMarker[0])] = false;
  return plain;
}();

// The bytes that begin no noncharacter: all below U+FDD0's lead byte.
constexpr ByteSet kNoNoncharacter = [] {
  ByteSet plain{};
  for (unsigned c = 0; c < 0xEF; ++c) plain[c] = true;
  return plain;
}();

// The noncharacter whose UTF-8 starts at `i` (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF), and
// its length; nothing for any other text.
std::optional<std::pair<char32_t, std::size_t>> noncharacterAt(std::string_view text, std::size_t i) {
  auto sequence = utf8At(text.substr(i));
  if (!sequence || !isNoncharacter(sequence->second)) return std::nullopt;
  return std::pair{sequence->second, sequence->first};
}

// One UTF-16 code unit as \uXXXX.
void appendUnit(std::string& out, std::uint16_t unit) {
  std::array<char, 8> escape;
  std::snprintf(escape.data(), escape.size(), "\\u%04x", unit);
  out += escape.data();
}

}  // namespace

std::string escapeNoncharacters(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    if (std::size_t run = plainRun(kNoNoncharacter, json, i)) {
      out.append(json.data() + i, run);
      i += run;
      continue;
    }
    auto found = noncharacterAt(json, i);
    if (!found) {
      out += json[i++];
      continue;
    }
    auto [point, length] = *found;
    if (point < 0x10000) {
      appendUnit(out, static_cast<std::uint16_t>(point));
    } else {
      appendUnit(out, static_cast<std::uint16_t>(0xD800 + ((point - 0x10000) >> 10)));
      appendUnit(out, static_cast<std::uint16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    }
    i += length;
  }
  return out;
}

std::string hideByteEscapes(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool afterHighSurrogate = false;
  for (std::size_t i = 0; i < json.size();) {
    if (std::size_t run = plainRun(kNoMarker, json, i)) {
      out.append(json.data() + i, run);
      i += run;
      afterHighSurrogate = false;
      continue;
    }
    if (json.substr(i, kMarker.size()) == kMarker) {
      out.append(kMarker).append(kMarker);
      i += kMarker.size();
      afterHighSurrogate = false;
      continue;
    }
    if (json[i] != '\\' || i + 1 == json.size()) {
      out += json[i++];
      afterHighSurrogate = false;
      continue;
    }
    auto unit = escapedUnit(json, i);
    bool lowSurrogate = unit && *unit >= 0xDC00 && *unit <= 0xDFFF;
    if (lowSurrogate && !afterHighSurrogate && *unit >= 0xDC80 && *unit <= 0xDCFF) {
      appendHiddenByte(out, *unit - 0xDC00);
    } else if (unit && *unit == 0xFDD0) {
      out.append(kMarker).append(kMarker);
    } else {
      out.append(json.substr(i, unit ? 6 : 2));
    }
    afterHighSurrogate = unit && *unit >= 0xD800 && *unit <= 0xDBFF;
    i += unit ? 6 : 2;
  }
  return out;
}

bool hidesBytes(std::string_view hidden) { return hidden.find(kMarker) != std::string_view::npos; }

std::string revealBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t run = plainRun(kNoMarker, text, i)) {
      out.append(text.data() + i, run);
      i += run;
      continue;
    }
    if (text.substr(i, kMarker.size()) != kMarker) {
      out += text[i++];
      continue;
    }
    std::size_t after = i + kMarker.size();
    if (text.substr(after, kMarker.size()) == kMarker) {
      out.append(kMarker);
      i = after + kMarker.size();
    } else if (auto byte = hiddenByte(text, after)) {
      out += *byte;
      i = after + 2;
    } else {
      out.append(kMarker);
      i = after;
    }
  }
  return out;
}

nlohmann::json revealAllBytes(const nlohmann::json& value) {
  if (value.is_string()) return revealBytes(std::string_view(value.get_ref<const std::string&>()));
  if (value.is_array()) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : value) array.push_back(revealAllBytes(item));
    return array;
  }
  if (!value.is_object()) return value;
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, item] : value.items()) object[revealBytes(key)] = revealAllBytes(item);
  return object;
}

}  // namespace ctl
