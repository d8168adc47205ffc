// Failures that keep happening, said often enough to be seen and seldom enough not to
// flood: one line for each cause, then at most one a minute for that same cause, which
// tells how many times it happened in between.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "desktop/sink/listen_warning.h"

namespace ctl {

class FailureReport {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kInterval{1};

  using Say = std::function<void(const std::string& line)>;

  // Each line is "TOPIC: CAUSE (listening goes on)", the cause escaped for the
  // terminal, said through `say` (listenWarning, which puts "pelquinctl: listen: "
  // before it).
  explicit FailureReport(std::string topic, Say say = listenWarning,
                         Clock clock = std::chrono::steady_clock::now)
      : topic_(std::move(topic)), say_(std::move(say)), clock_(std::move(clock)) {}

  // `detail`, when given, is said after the cause but is not part of it: a cause said
  // for many details (each app id refused) is still one cause. It comes escaped for the
  // terminal already (quotedText).
  void operator()(const std::string& cause, const std::string& detail = "");

private:
  struct Seen {
    std::chrono::steady_clock::time_point reportedAt;
    long unsaid = 0;
  };
  std::string topic_;
  Say say_;
  Clock clock_;
  std::map<std::string, Seen> causes_;
};

}  // namespace ctl
