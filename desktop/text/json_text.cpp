#include "desktop/text/json_text.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "desktop/text/byte_runs.h"
#include "desktop/text/code_points.h"
#include "desktop/text/utf8.h"

namespace ctl {

namespace {

// Whether JSON text shows `point` escaped: the C1 controls, which a terminal obeys, the
// line and paragraph separators, which end a line for JavaScript and some editors, and
// the bidirectional controls, which reorder the line a terminal shows.
bool shownEscaped(char32_t point) {
  return isC1Control(point) || isLineSeparator(point) || isBidiControl(point);
}

void appendEscape(std::string& out, unsigned code) {
  std::array<char, 8> escape;
  std::snprintf(escape.data(), escape.size(), "\\u%04x", code);
  out += escape.data();
}

// ASCII that JSON takes as it is: all but the controls, the quote and the backslash.
constexpr ByteSet kJsonPlain = [] {
  ByteSet plain{};
  for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

void appendString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t run = plainRun(kJsonPlain, s, i)) {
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
    } else if (auto sequence = utf8At(s.substr(i))) {
      auto [length, point] = *sequence;
      if (shownEscaped(point))
        appendEscape(out, point);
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
