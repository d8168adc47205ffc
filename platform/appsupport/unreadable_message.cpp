#include "platform/appsupport/unreadable_message.h"

#include <cerrno>

namespace appsupport::detail {

namespace {

bool isContainer(char type) { return type == 'a' || type == 'v' || type == 'r' || type == 'e'; }

// Whether a string from the read position to the end of its container is one sd-bus
// refuses. Its read of a string checks the UTF-8 (refusing noncharacters too) and says
// -EBADMSG; nothing else in a body the daemon passed on does.
bool holdsRefusedString(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  while (sd_bus_message_peek_type(m, &type, &contents) > 0) {
    if (isContainer(type)) {
      if (sd_bus_message_enter_container(m, type, contents) < 0) return false;
      if (holdsRefusedString(m)) return true;
      if (sd_bus_message_exit_container(m) < 0) return false;
    } else if (type == 's') {
      const char* s = nullptr;
      int r = sd_bus_message_read_basic(m, 's', &s);
      if (r == -EBADMSG) return true;
      if (r < 0) return false;
    } else if (const char one[] = {type, '\0'}; sd_bus_message_skip(m, one) < 0) {
      return false;
    }
  }
  return false;
}

}  // namespace

std::string unreadableReason(sd_bus_message* message) {
  if (sd_bus_message_rewind(message, true) >= 0 && holdsRefusedString(message))
    return "a payload the center cannot read (a string sd-bus refuses as UTF-8: a noncharacter or bytes that "
           "are not UTF-8)";
  return "a payload the center cannot read (a value of another type, a key given twice, or nesting too deep)";
}

}  // namespace appsupport::detail
