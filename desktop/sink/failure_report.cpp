#include "desktop/sink/failure_report.h"

#include "desktop/text/terminal_text.h"

namespace ctl {

void FailureReport::operator()(const std::string& cause, const std::string& detail) {
  auto now = clock_();
  auto [it, first] = causes_.try_emplace(cause, Seen{now, 0});
  Seen& seen = it->second;
  if (!first && now - seen.reportedAt < kInterval) {
    ++seen.unsaid;
    return;
  }
  std::string more;
  if (seen.unsaid > 0)
    more = std::to_string(seen.unsaid) + (seen.unsaid == 1 ? " more time" : " more times") +
           " since the last report; ";
  // A cause may quote a bus peer's error text.
  std::string said = escapeControls(cause) + (detail.empty() ? "" : ", " + detail);
  say_(topic_ + ": " + said + " (" + more + "listening goes on)");
  seen = Seen{now, 0};
}

}  // namespace ctl
