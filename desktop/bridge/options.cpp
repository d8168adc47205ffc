#include "desktop/bridge/options.h"

#include <string>

namespace bridge {

std::string_view optionValue(Arguments args, std::size_t& at) {
  if (at + 1 >= args.size()) throw UsageError(std::string(args[at]) + " needs a value");
  return args[++at];
}

}  // namespace bridge
