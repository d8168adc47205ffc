// listen --format TEMPLATE: one line a message, in the manner of playerctl's templates.
//
//   {{app}} {{title}} {{subtitle}} {{message}}         the message name in full
//   {{artwork.bytes}} {{artwork.width}} {{artwork.height}} {{artwork.file}}
//   {{default(FIELD, "TEXT")}}                          TEXT when FIELD is empty
//
// A field the message lacks is empty: a next-track message with nothing next has no
// title, so "{{default(title, \"no next track\")}}" says so. Values are escaped as the
// human lines escape them (terminal_text.h); the template's own text is left as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/ctl/received.h"

namespace ctl {

class LineTemplate {
public:
  // Throws UsageError for an unknown field, a {{ without }}, or a malformed default().
  explicit LineTemplate(std::string_view text);

  std::string render(const Received& message) const;

private:
  struct Piece {
    std::string text;  // literal text, or the field's name
    bool field = false;
    std::string fallback;  // default()'s TEXT
  };
  std::vector<Piece> pieces_;
};

}  // namespace ctl
