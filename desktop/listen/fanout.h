// The listener's fan-out: every message the messaging center delivers goes through the
// declared stages, then to the sinks, each registered for what it should see. On the
// main thread (where the run loop delivers); nothing locks it.
//
// A message's order: the stages (the artwork store, so that every sink sees where each
// buffer was saved), the sinks registered BeforeOutput (the status book, the overlay's
// files and page: once a message's line is out, they have it), the output, the ShownApp
// sinks (the notifications), then the EveryApp sinks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/output/output_sinks.h"
#include "desktop/sink/received.h"

namespace ctl {

class Fanout {
public:
  // Which messages a sink sees, and when.
  enum class Reach {
    BeforeOutput,  // every app's, before the output prints the message's line
    ShownApp,      // --app's only (every app's without it), after the output
    EveryApp,      // every app's, after the output
  };

  struct Options {
    std::optional<std::string> app;  // --app: the only app the output and ShownApp sinks see
    std::optional<long> count;       // --count: lines the output prints before `onCount`
  };

  // `onCount` is called once the output has printed `count` lines.
  Fanout(LineOutput& output, Options options, std::function<void()> onCount);

  // Each stage and sink must outlive the fan-out.
  void addStage(MessageStage& stage) { stages_.push_back(&stage); }
  void add(Reach reach, MessageSink& sink);

  // Numbers the message and stamps it with the time it was taken.
  void take(Received message);
  void notUnderstood(const NotUnderstood& message);

private:
  LineOutput& output_;
  Options options_;
  std::function<void()> onCount_;
  int taken_ = 0;
  std::vector<MessageStage*> stages_;
  std::vector<MessageSink*> before_;
  std::vector<MessageSink*> shown_;
  std::vector<MessageSink*> every_;
};

}  // namespace ctl
