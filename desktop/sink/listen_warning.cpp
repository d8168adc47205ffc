#include "desktop/sink/listen_warning.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

namespace ctl {

void listenWarning(const std::string& line) {
  constexpr std::string_view kCut = "...\n";
  std::string text = "pelquinctl: listen: " + line + "\n";
  if (text.size() > PIPE_BUF) text.replace(PIPE_BUF - kCut.size(), std::string::npos, kCut);
  pollfd err{STDERR_FILENO, POLLOUT, 0};
  if (::poll(&err, 1, 0) != 1 || (err.revents & POLLOUT) == 0) return;
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace ctl
