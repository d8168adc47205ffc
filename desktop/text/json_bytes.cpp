/*
 * Carries bytes that are not UTF-8 through a JSON parser and back. hideByteEscapes() works on the
 * text before parsing, putting a marker character before each hidden byte and doubling markers
 * that were there already; revealBytes() undoes both on each parsed string, and revealAllBytes()
 * does so through a whole value. escapeNoncharacters() is a separate step for the writing side,
 * whose escaped markers hideByteEscapes() also recognises.
 */
#include "desktop/text/json_bytes.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace ctl {

namespace {

constexpr std::string_view kMarker = "\xef\xb7\x90";  // U+FDD0, a noncharacter

// The code unit of the \uXXXX escape at `i`, or nothing.
std::optional<unsigned> escapedUnit(std::string_view json, std::size_t i) {
  if (json.size() - i < 6 || json[i] != '\\' || json[i + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  auto [end, ec] = std::from_chars(json.data() + i + 2, json.data() + i + 6, unit, 16);
  // from_chars stops at the first character that is no hex digit, so fewer than four digits are
  // not taken as an escape.
  if (ec != std::errc() || end != json.data() + i + 6) return std::nullopt;
  return unit;
}

void appendHiddenByte(std::string& out, unsigned byte) {
  std::array<char, 8> escape;
  std::snprintf(escape.data(), escape.size(), "\\u%04x", byte);
  // The byte is itself written as an escape, which the parser turns into the two UTF-8 bytes that
  // hiddenByte() reads.
  out.append(kMarker).append(escape.data());
}

// U+0080..U+00FF in UTF-8, as the byte it stands for, or nothing.
std::optional<char> hiddenByte(std::string_view text, std::size_t i) {
  if (text.size() - i < 2) return std::nullopt;
  auto lead = static_cast<unsigned char>(text[i]);
  auto next = static_cast<unsigned char>(text[i + 1]);
  if ((lead != 0xC2 && lead != 0xC3) || (next & 0xC0) != 0x80) return std::nullopt;
  // C3 A9 gives 0xC0 | 0x29, the byte E9.
  return static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
}

// How many bytes from `i` on can be neither an escape nor the marker: those are copied
// as one run, so that a long title costs a copy, not a step per byte.
std::size_t plainRun(std::string_view text, std::size_t i) {
  const char* begin = text.data() + i;
  const char* end = text.data() + text.size();
  const char* p = begin;
  const char marker = kMarker[0];
  while (p != end && *p != '\\' && *p != marker) ++p;
  return static_cast<std::size_t>(p - begin);
}

// The noncharacter whose UTF-8 starts at `i` (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF), and
// its length; nothing for any other text. The text is well-formed where it is not ASCII.
std::optional<std::pair<char32_t, std::size_t>> noncharacterAt(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  std::size_t left = text.size() - i;
  auto continued = [&](std::size_t n) {
    for (std::size_t k = 1; k < n; ++k)
      if ((byte(k) & 0xC0) != 0x80) return false;
    return true;
  };
  if (byte(0) == 0xEF && left >= 3 && continued(3)) {
    // The lead byte EF stands for the 0xF000; EF B7 90 gives 0xF000 | 0xDC0 | 0x10, which is
    // U+FDD0.
    char32_t point = 0xF000 | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    if ((point >= 0xFDD0 && point <= 0xFDEF) || point >= 0xFFFE) return std::pair{point, std::size_t{3}};
  } else if (byte(0) >= 0xF0 && byte(0) <= 0xF4 && left >= 4 && continued(4)) {
    char32_t point =
        ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    if ((point & 0xFFFE) == 0xFFFE) return std::pair{point, std::size_t{4}};
  }
  return std::nullopt;
}

void appendUnit(std::string& out, unsigned unit) {
  std::array<char, 8> escape;
  std::snprintf(escape.data(), escape.size(), "\\u%04x", unit);
  out += escape.data();
}

}  // namespace

std::string escapeNoncharacters(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  const auto* all = reinterpret_cast<const unsigned char*>(json.data());
  const auto* end = all + json.size();
  for (std::size_t i = 0; i < json.size();) {
    const auto* begin = all + i;
    // A noncharacter's UTF-8 starts with EF or F0 to F4, so everything below EF is copied as a
    // run.
    const auto* p = begin;
    while (p != end && *p < 0xEF) ++p;
    if (p != begin) {
      out.append(json.data() + i, static_cast<std::size_t>(p - begin));
      i += static_cast<std::size_t>(p - begin);
      continue;
    }
    auto found = noncharacterAt(json, i);
    if (!found) {
      out += json[i++];
      continue;
    }
    auto [point, length] = *found;
    if (point < 0x10000) {
      appendUnit(out, point);
    } else {
      appendUnit(out, 0xD800 + ((point - 0x10000) >> 10));
      appendUnit(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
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
    if (std::size_t run = plainRun(json, i)) {
      out.append(json.data() + i, run);
      i += run;
      afterHighSurrogate = false;
      continue;
    }
    // Doubled, so that a marker of the text's own is not taken for the start of a hidden byte.
    if (json.substr(i, kMarker.size()) == kMarker) {
      out.append(kMarker).append(kMarker);
      i += kMarker.size();
      afterHighSurrogate = false;
      continue;
    }
    // Either an EF that starts some other character, or a backslash with nothing after it.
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
    if (std::size_t run = plainRun(text, i)) {
      out.append(text.data() + i, run);
      i += run;
      continue;
    }
    if (text.substr(i, kMarker.size()) != kMarker) {
      out += text[i++];
      continue;
    }
    std::size_t after = i + kMarker.size();
    // Tested first and taken as a pair, so that a marker of the text followed by a character such
    // as U+00E9 gives back both, not a byte.
    if (text.substr(after, kMarker.size()) == kMarker) {
      out.append(kMarker);
      i = after + kMarker.size();
    } else if (auto byte = hiddenByte(text, after)) {
      out += *byte;
      i = after + 2;
    } else {
      // A single marker with no byte after it was not put there by hideByteEscapes(), and stays as
      // it is.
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
  // Keys are revealed as well, since app ids are keys and may hold such bytes.
  for (const auto& [key, item] : value.items()) object[revealBytes(key)] = revealAllBytes(item);
  return object;
}

}  // namespace ctl
