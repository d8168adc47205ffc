// Failures that keep happening, said often enough to be seen and seldom enough not to
// flood: one line for each cause, then at most one a minute for that same cause, which
// tells how many times it happened in between.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace ctl {

class FailureReport {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kInterval{1};

  // Each line is "pelquinctl: listen: TOPIC: CAUSE (listening goes on)", the cause
  // escaped for the terminal, written to `out` and flushed.
  explicit FailureReport(std::string topic, std::FILE* out = stderr,
                         Clock clock = std::chrono::steady_clock::now)
      : topic_(std::move(topic)), out_(out), clock_(std::move(clock)) {}

  void operator()(const std::string& cause);

private:
  struct Seen {
    std::chrono::steady_clock::time_point reportedAt;
    long unsaid = 0;
  };
  std::string topic_;
  std::FILE* out_;
  Clock clock_;
  std::map<std::string, Seen> causes_;
};

}  // namespace ctl
