#include "desktop/text/json_text.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace ctl {

namespace {

// The length of the well-formed UTF-8 sequence at `i` (RFC 3629's table), or 0.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  struct Row {
    unsigned char lo, hi;  // the lead byte
    unsigned char secondLo, secondHi;
    std::size_t length;
  };
  static constexpr Row kRows[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  auto lead = static_cast<unsigned char>(s[i]);
  for (const Row& row : kRows) {
    if (lead < row.lo || lead > row.hi) continue;
    if (i + row.length > s.size()) return 0;
    for (std::size_t k = 1; k < row.length; ++k) {
      auto byte = static_cast<unsigned char>(s[i + k]);
      bool ok = k == 1 ? byte >= row.secondLo && byte <= row.secondHi : byte >= 0x80 && byte <= 0xBF;
      if (!ok) return 0;
    }
    return row.length;
  }
  return 0;
}

// The code point of the well-formed `sequence` when JSON text shows it escaped, else 0:
// the C1 controls, which a terminal obeys, and the line and paragraph separators, which
// end a line for JavaScript and some editors.
unsigned escapedPoint(std::string_view sequence) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(sequence[k]); };
  if (sequence.size() == 2 && byte(0) == 0xC2 && byte(1) <= 0x9F) return byte(1);
  if (sequence.size() == 3 && byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9))
    return 0x2000 + (byte(2) & 0x3F);
  return 0;
}

void appendEscape(std::string& out, unsigned code) {
  std::array<char, 8> escape;
  std::snprintf(escape.data(), escape.size(), "\\u%04x", code);
  out += escape.data();
}

// ASCII that JSON takes as it is: all but the controls, the quote and the backslash. A
// table, so that the loop below costs little even unoptimised.
constexpr std::array<bool, 256> kJsonPlain = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// How many bytes from `i` on need no escape: those are copied as one run, so that a
// title of tens of megabytes costs a copy, not a step per byte.
std::size_t unescapedRun(std::string_view s, std::size_t i) {
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const auto* end = begin + (s.size() - i);
  const auto* p = begin;
  while (p != end && kJsonPlain[*p]) ++p;
  return static_cast<std::size_t>(p - begin);
}

void appendString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t run = unescapedRun(s, i)) {
      out.append(s.data() + i, run);
      i += run;
      continue;
    }
    char c = s[i];
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      switch (c) {
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: appendEscape(out, byte);
      }
    } else if (std::size_t length = sequenceLength(s, i)) {
      if (unsigned code = escapedPoint(s.substr(i, length)))
        appendEscape(out, code);
      else
        out.append(s, i, length);
      i += length;
      continue;
    } else {
      appendEscape(out, 0xDC00 + byte);
    }
    ++i;
  }
  out += '"';
}

template <typename Value>
void append(std::string& out, const Value& value) {
  if (value.is_string()) return appendString(out, value.template get_ref<const std::string&>());
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ',';
      first = false;
      appendString(out, key);
      out += ':';
      append(out, item);
    }
    out += '}';
    return;
  }
  if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ',';
      append(out, value[i]);
    }
    out += ']';
    return;
  }
  out += value.dump();  // numbers, booleans, null
}

}  // namespace

std::string jsonText(const nlohmann::ordered_json& value) {
  std::string out;
  append(out, value);
  return out;
}

std::string jsonText(const nlohmann::json& value) {
  std::string out;
  append(out, value);
  return out;
}

std::string jsonString(std::string_view text) {
  std::string out;
  appendString(out, text);
  return out;
}

}  // namespace ctl
