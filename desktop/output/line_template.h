// listen --format TEMPLATE: a Mustache template (kainjow's) that makes one line of a
// message, for status bars and scripts.
//
//   {{app}} {{title}} {{subtitle}} {{message}}         the message name in full
//   {{artwork.bytes}} {{artwork.width}} {{artwork.height}} {{artwork.file}}
//   {{#title}}…{{/title}}      shown when the message has a title (any field, or artwork)
//   {{^title}}…{{/title}}      shown when it has none: a next-track message saying
//                              nothing is next, a registration
//   {{#truncate N}}…{{/truncate N}}   cut to N characters, the last "…" when cut
//   {{#markup}}…{{/markup}}    the values inside escaped for Pango markup
//   {{#json}}…{{/json}}        the values inside escaped for a JSON string
//   {{#polybar}}…{{/polybar}}  the values inside kept from making polybar format tags
//
// A field the message lacks, or holds empty, is missing. Values are escaped once, after
// any truncation: for the terminal as the human lines are (terminal_text.h), or as the
// innermost markup/json/polybar section says and then for each one around it (markup
// inside json: a JSON string whose text is markup). The template's own text is left as it is.
#pragma once

#include <string>
#include <string_view>

#include "desktop/output/template_check.h"
#include "desktop/sink/received.h"

namespace ctl {

class LineTemplate {
public:
  // Throws UsageError, naming the position, for what template_check.h refuses.
  explicit LineTemplate(std::string_view text);

  // Whether `message` gets a line: a next-track message always, a registration only
  // when the template names {{message}} (a bar shows the next track, not an app starting).
  bool prints(const Received& message) const;

  std::string render(const Received& message) const;

private:
  std::string text_;
  TemplateShape shape_;
};

}  // namespace ctl
