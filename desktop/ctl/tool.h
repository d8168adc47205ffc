// What every verb of pelquinctl shares: its table entry; the ways it fails are the
// desktop programs' own (command_line.h).
#pragma once

#include "desktop/shared/command_line.h"

#include <span>
#include <string>
#include <string_view>

namespace ctl {

// A section of a verb's manual page beyond what --help prints, laid out as the details are.
struct ManualSection {
  std::string_view title;  // "TEMPLATES"
  std::string_view text;
};

struct Verb {
  std::string_view name;
  std::string_view usage;       // the arguments, after the verb's name
  std::string_view summary;     // one line
  std::string_view details;     // what --help adds, possibly several lines
  std::string_view exitStatus;  // "  N  meaning" lines: the manual page's EXIT STATUS
  std::span<const ManualSection> manual;
  int (*run)(Arguments args);
};

// The verbs, in the order --help and the manual show them.
std::span<const Verb> verbs();

int listen(Arguments args);
int skip(Arguments args);
int refresh(Arguments args);
int settings(Arguments args);
int status(Arguments args);

}  // namespace ctl
