/*
 * Decides whether a --format template can be used, before any message arrives. checkTemplate tests
 * the length and the forbidden bytes, lets kainjow parse the text without data, then has Checker
 * walk the resulting tree. The first problem met ends the check with a UsageError giving its
 * position in characters. If there is none, the walk has gathered the TemplateShape that
 * LineTemplate later uses to choose messages and set up its truncating sections.
 */
#include "desktop/output/template_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <kainjow/mustache.hpp>

#include "desktop/shared/command_line.h"
#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

namespace mustache = kainjow::mustache;
using Component = mustache::component<std::string>;
using mustache::tag_type;

// kainjow keeps a copy of each section's text, and a function's section is parsed again
// each time it renders: a template nested thousands deep (one argument can hold 128 KiB)
// would take gigabytes. A bar's template is a few hundred bytes, nested a few deep.
constexpr std::size_t kLongestTemplate = 8192;
constexpr std::size_t kDeepestSection = 16;

// Quoted when a name is unknown. It is plain text, so a new field or function has to be added here
// by hand as well.
constexpr std::string_view kKnownNames =
    "fields: app, title, subtitle, message, artwork.bytes, artwork.width, artwork.height, "
    "artwork.file; sections: those and artwork, #markup, #json, #polybar, #truncate N";

bool isField(std::string_view name) {
  return std::find(kTemplateFields.begin(), kTemplateFields.end(), name) != kTemplateFields.end();
}

// N of "truncate N", or 0 when `name` is not of that form.
std::size_t truncateLength(std::string_view name) {
  std::string_view prefix = kTruncateFunction;
  // Asks for the function's name, one space and at least one character more, as in "truncate 30".
  if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != ' ')
    return 0;
  std::string_view digits = name.substr(prefix.size() + 1);
  std::size_t length = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // The number must reach the end of the name and fit. "truncate 3x", "truncate -3" and a number
  // too large all give 0, the same as "truncate 0", so 0 can stand for no usable length.
  return ec == std::errc() && end == digits.data() + digits.size() ? length : 0;
}

bool isEscaping(std::string_view name) {
  return name == kMarkupFunction || name == kJsonFunction || name == kPolybarFunction;
}

// Looser than truncateLength: whatever begins with the truncate name counts, so that "truncate" or
// "truncate x" is refused with advice on the length and not as an unknown name.
bool isFunction(std::string_view name) {
  return isEscaping(name) || truncateLength(name) > 0 ||
         name.substr(0, kTruncateFunction.size()) == kTruncateFunction;
}

// Views the template without copying it, so the text must outlive the checker. The walk fills
// shape_, which is complete only once walk() has returned from the root.
class Checker {
public:
  explicit Checker(std::string_view text) : text_(text) {}

  void refuseByteAt(char byte, const std::string& why) const {
    if (auto at = text_.find(byte); at != std::string_view::npos) refuse(at, why);
  }

  // kainjow says "… at OFFSET", OFFSET in bytes from 0.
  [[noreturn]] void refuseParsed(std::string message) const {
    // The last " at " is taken, since the message may hold another before it. "Some fault at 12"
    // gives offset 12 and the text "some fault", lowered because it follows "at character N: ".
    // Without an offset the position stays at the start.
    auto at = message.rfind(" at ");
    std::size_t offset = 0;
    if (at != std::string::npos) {
      std::from_chars(message.data() + at + 4, message.data() + message.size(), offset);
      message.resize(at);
    }
    if (!message.empty())
      message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    refuse(offset, message);
  }

  // `depth`: the sections around `parent`'s pieces.
  void walk(const Component& parent, std::size_t depth = 0) {
    for (const Component& piece : parent.children) {
      const auto& tag = piece.tag;
      // Set by a section on message, plain or inverted, as well as by the value itself.
      // LineTemplate::prints relies on it to let registrations through.
      if (tag.name == "message") shape_.namesMessage = true;
      switch (tag.type) {
        case tag_type::variable: checkValue(piece); break;
        case tag_type::unescaped_variable:
          refuse(piece.position, "a value left unescaped ({{{…}}} or {{&…}}); every value is escaped");
        case tag_type::partial: refuse(piece.position, "a partial ({{>…}}); a template is one piece");
        case tag_type::section_begin: checkSection(piece); break;
        case tag_type::section_begin_inverted: checkInverted(piece); break;
        // Never cleared, not even by a change back to {{ }}: from here on, a function inside
        // another is refused.
        case tag_type::set_delimiter: delimitersChanged_ = true; break;
        default: break;  // text, comments
      }
      if (!tag.is_section_begin()) continue;
      // Depth counts the sections around this one, so 16 levels pass and the seventeenth is
      // refused, before the walk goes any deeper.
      if (depth == kDeepestSection)
        refuse(piece.position, "sections nested more than " + std::to_string(kDeepestSection) + " deep");
      bool function = tag.type == tag_type::section_begin && isFunction(tag.name);
      // Raised after checkSection has seen this piece, so that a function does not count as being
      // inside itself, and lowered again for the pieces that follow it.
      functionDepth_ += function ? 1 : 0;
      walk(piece, depth + 1);
      functionDepth_ -= function ? 1 : 0;
    }
  }

  TemplateShape shape() const { return shape_; }

private:
  [[noreturn]] void refuse(std::size_t offset, const std::string& why) const {
    // Turns a byte offset into a character count from 1. With a two-byte "é" in front, offset 2 is
    // reached in one step and reported as character 2. The step is at least 1, so the loop always
    // moves on, and it stops at the end of the text if the offset lies beyond.
    std::size_t character = 1;
    for (std::size_t i = 0; i < offset && i < text_.size(); i += std::max<std::size_t>(1, length(i)))
      ++character;
    throw UsageError("listen: --format: at character " + std::to_string(character) + ": " +
                     escapeControls(why));
  }

  std::size_t length(std::size_t i) const {
    auto sequence = utf8At(text_.substr(i));
    // A byte that begins no valid sequence counts as one character.
    return sequence ? sequence->first : 1;
  }

  [[noreturn]] void refuseName(const Component& piece, const std::string& what) const {
    refuse(piece.position, what + " \"" + piece.tag.name + "\" (" + std::string(kKnownNames) + ")");
  }

  [[noreturn]] void refuseFunction(const Component& piece, const std::string& why) const {
    refuse(piece.position, "\"" + piece.tag.name + "\" is a function, " + why);
  }

  void checkValue(const Component& piece) const {
    const std::string& name = piece.tag.name;
    if (isField(name)) return;
    // Tested ahead of the general refusals so that the user is told what to write instead.
    if (name.rfind("default(", 0) == 0 || name.rfind("default (", 0) == 0)
      refuse(piece.position,
             "default() is no more: {{title}}{{^title}}TEXT{{/title}} gives TEXT when title is missing");
    if (isFunction(name)) refuseFunction(piece, "a section: {{#" + name + "}}…{{/" + name + "}}");
    refuseName(piece, name.empty() ? "an empty tag" : "unknown field");
  }

  void checkSection(const Component& piece) {
    const std::string& name = piece.tag.name;
    // kainjow renders a function's text with the delimiters in force, but a function
    // inside it with {{ }} again: its text would be read with delimiters it was not
    // written in.
    if (isFunction(name) && functionDepth_ > 0 && delimitersChanged_)
      refuse(piece.position, "a function section inside another, after a change of delimiters");
    if (isField(name) || name == "artwork" || isEscaping(name)) return;
    if (std::size_t length = truncateLength(name)) {
      // Stored under the whole name, "truncate 30" with 30, because render() registers a function
      // under exactly that name. A repeated section changes nothing, as the same name gives the
      // same length.
      shape_.truncations.emplace(name, length);
      return;
    }
    // The escaping functions have returned above, so what gets here is a truncate without a usable
    // length.
    if (isFunction(name)) refuseFunction(piece, "whose length is a whole number above 0: {{#truncate 30}}");
    refuseName(piece, "unknown section");
  }

  void checkInverted(const Component& piece) const {
    const std::string& name = piece.tag.name;
    if (isField(name) || name == "artwork") return;
    if (isFunction(name)) refuseFunction(piece, "which cannot be inverted");
    refuseName(piece, "unknown section");
  }

  std::string_view text_;
  TemplateShape shape_;
  bool delimitersChanged_ = false;
  std::size_t functionDepth_ = 0;  // the function sections around the piece being walked
};

}  // namespace

TemplateShape checkTemplate(std::string_view text) {
  if (text.size() > kLongestTemplate)
    throw UsageError("listen: --format: a template of " + std::to_string(text.size()) + " bytes (at most " +
                     std::to_string(kLongestTemplate) + ")");
  Checker checker(text);
  // These search the raw text, so such a byte is refused inside a tag or a comment too.
  checker.refuseByteAt('\n', "a newline (a template makes one line)");
  checker.refuseByteAt('\r', "a carriage return (a template makes one line)");
  checker.refuseByteAt('\0', "a NUL");
  mustache::context<std::string> noData;
  mustache::context_internal<std::string> parsing{noData};
  Component root;
  std::string error;
  // Constructing the parser does the parsing: it fills root, or error when it fails. The tree is
  // walked only when error is empty, as refuseParsed does not return.
  mustache::parser<std::string> parse{std::string(text), parsing, root, error};
  if (!error.empty()) checker.refuseParsed(error);
  checker.walk(root);
  return checker.shape();
}

}  // namespace ctl
