// What a listen --format template may hold, checked once, before listen starts, on the
// tree that kainjow's Mustache parser makes of it: so that rendering a message later
// never meets a name it cannot fill or a tag it would leave unescaped.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace ctl {

// The names a template fills from a message ("artwork" also opens a section).
inline constexpr std::array<std::string_view, 8> kTemplateFields{
    "app",           "title",         "subtitle",       "message",
    "artwork.bytes", "artwork.width", "artwork.height", "artwork.file"};

// The functions, each a section: {{#markup}}…{{/markup}}, {{#json}}…{{/json}},
// {{#polybar}}…{{/polybar}}, {{#truncate N}}…{{/truncate N}}.
inline constexpr std::string_view kMarkupFunction = "markup";
inline constexpr std::string_view kJsonFunction = "json";
inline constexpr std::string_view kPolybarFunction = "polybar";
inline constexpr std::string_view kTruncateFunction = "truncate";

struct TemplateShape {
  bool namesMessage = false;                       // {{message}} anywhere, as a value or a section
  std::map<std::string, std::size_t> truncations;  // each "truncate N" section's name, and N
};

// Throws UsageError, "listen: --format: WHAT at character N" (N counting characters
// from 1): a tag or section the parser refuses; an unknown name; a function used as a
// value or inverted; {{{…}}} or {{&…}}, which would leave a value unescaped; a partial;
// a newline (a template makes one line) or a NUL; more than 8 KiB, or sections nested
// more than 16 deep.
TemplateShape checkTemplate(std::string_view text);

}  // namespace ctl
