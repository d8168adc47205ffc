/*
 * Cuts a --format template into pieces once, then fills those pieces in for each message. The
 * constructor splits the text at {{ and }}, keeps literal text as it stands and checks field
 * names, so a bad template throws before a message is rendered. Rendering looks each field up in
 * the message, puts the fallback in place of an empty value and escapes the controls in the
 * others.
 */
#include "sim/ctl/line_template.h"

#include <array>

#include "sim/ctl/terminal_text.h"
#include "sim/ctl/tool.h"

namespace ctl {

namespace {

// A name added here also needs its own test in fieldValue, whose last line answers an untested
// name with the artwork's file, and a place in fieldName's error text, which repeats the list by
// hand.
constexpr std::array<std::string_view, 8> kFields{
    "app",           "title",         "subtitle",       "message",
    "artwork.bytes", "artwork.width", "artwork.height", "artwork.file"};

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

[[noreturn]] void badTemplate(const std::string& why) { throw UsageError("listen: --format: " + why); }

std::string fieldName(std::string_view name) {
  for (auto known : kFields)
    if (known == name) return std::string(name);
  badTemplate("unknown field \"" + std::string(name) +
              "\" (known: app, title, subtitle, message, artwork.bytes, "
              "artwork.width, artwork.height, artwork.file)");
}

// default(FIELD, "TEXT"): the field and the text.
std::pair<std::string, std::string> defaultCall(std::string_view inside) {
  std::string_view arguments = trim(inside.substr(std::string_view("default(").size()));
  if (arguments.empty() || arguments.back() != ')') badTemplate("default( needs a closing )");
  arguments.remove_suffix(1);
  // The first comma splits the call, so the text may hold commas: default(title, "a, b") gives
  // title and a, b.
  auto comma = arguments.find(',');
  if (comma == std::string_view::npos) badTemplate("default needs a field and a \"text\"");
  std::string_view text = trim(arguments.substr(comma + 1));
  // The size test keeps a single quote from passing as both the opening and the closing one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"')
    badTemplate("default's text goes in double quotes");
  return {fieldName(trim(arguments.substr(0, comma))), std::string(text.substr(1, text.size() - 2))};
}

std::string fieldValue(const Received& message, std::string_view field) {
  const Buffer* artwork = message.artwork();
  auto number = [](auto value) { return std::to_string(value); };
  if (field == "app") return message.app;
  if (field == "message") return message.name;
  if (field == "title") return message.next ? message.next->title.value_or("") : "";
  if (field == "subtitle") return message.next ? message.next->subtitle.value_or("") : "";
  // Only artwork fields get past this point, and without artwork they are all empty.
  if (!artwork) return "";
  if (field == "artwork.bytes") return number(artwork->bytes);
  if (field == "artwork.width") return artwork->png ? number(artwork->png->first) : "";
  if (field == "artwork.height") return artwork->png ? number(artwork->png->second) : "";
  return artwork->file.value_or("");
}

}  // namespace

LineTemplate::LineTemplate(std::string_view text) {
  while (!text.empty()) {
    auto open = text.find("{{");
    // With no {{ left, open is npos, which also differs from 0, so the whole rest becomes one
    // literal piece.
    if (open != 0) {
      pieces_.push_back({std::string(text.substr(0, open)), false, {}});
      if (open == std::string_view::npos) break;
      text.remove_prefix(open);
    }
    auto close = text.find("}}");
    if (close == std::string_view::npos) badTemplate("a {{ without its }}");
    // The text starts with {{ here, so in {{app}} close is 5 and the inside is the 3 characters
    // from index 2.
    std::string_view inside = trim(text.substr(2, close - 2));
    text.remove_prefix(close + 2);
    if (inside.rfind("default(", 0) == 0) {
      auto [field, fallback] = defaultCall(inside);
      pieces_.push_back({field, true, fallback});
    } else {
      pieces_.push_back({fieldName(inside), true, {}});
    }
  }
}

std::string LineTemplate::render(const Received& message) const {
  std::string line;
  for (const auto& piece : pieces_) {
    if (!piece.field) {
      line += piece.text;
      continue;
    }
    std::string value = fieldValue(message, piece.text);
    line += value.empty() ? piece.fallback : escapeControls(value);
  }
  return line;
}

}  // namespace ctl
