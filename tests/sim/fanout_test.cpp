// The listener's fan-out: the order in which a message reaches the stages and each reach
// of sink, which of them --app keeps another app's messages from, and --count.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/listen/fanout.h"

namespace {

using ctl::Fanout;
using ctl::NotUnderstood;
using ctl::Received;

using Seen = std::vector<std::string>;

class Recorder : public ctl::MessageSink {
public:
  Recorder(std::string name, Seen& seen) : name_(std::move(name)), seen_(seen) {}
  void received(const Received& message) override {
    seen_.push_back(name_ + " " + message.app + " #" + std::to_string(message.sequence));
  }
  void notUnderstood(const NotUnderstood& message) override {
    seen_.push_back(name_ + " ? " + message.reason);
  }

private:
  std::string name_;
  Seen& seen_;
};

// Prints a line for a next-track message only, as a template does.
class RecordingOutput : public ctl::LineOutput {
public:
  explicit RecordingOutput(Seen& seen) : recorder_("output", seen) {}
  bool shows(const Received& message) const override { return !message.registration; }
  void received(const Received& message) override { recorder_.received(message); }
  void notUnderstood(const NotUnderstood& message) override { recorder_.notUnderstood(message); }

private:
  Recorder recorder_;
};

// Stamps what it saw on the message, so that the sinks after it show they got its work.
class Stage : public ctl::MessageStage {
public:
  explicit Stage(Seen& seen) : seen_(seen) {}
  void prepare(Received& message) override {
    seen_.push_back("stage " + message.app);
    message.app += "'";
  }

private:
  Seen& seen_;
};

Received nextTrack(std::string app) {
  Received message;
  message.app = std::move(app);
  message.next = ctl::Track{};
  return message;
}

struct Wired {
  Seen seen;
  RecordingOutput output{seen};
  Stage stage{seen};
  Recorder before{"before", seen}, shown{"shown", seen}, every{"every", seen};
  int counted = 0;
  Fanout fanout;

  explicit Wired(Fanout::Options options) : fanout(output, std::move(options), [this] { ++counted; }) {
    fanout.addStage(stage);
    // Registered out of order: the reach decides when a sink is handed a message.
    fanout.add(Fanout::Reach::EveryApp, every);
    fanout.add(Fanout::Reach::ShownApp, shown);
    fanout.add(Fanout::Reach::BeforeOutput, before);
  }
};

TEST(Fanout, HandsEachMessageToTheStagesThenEachReachInItsOrder) {
  const struct {
    std::optional<std::string> app;
    std::string sent;
    Seen seen;
  } cases[] = {
      {std::nullopt, "a", {"stage a", "before a' #1", "output a' #1", "shown a' #1", "every a' #1"}},
      {"a'", "a", {"stage a", "before a' #1", "output a' #1", "shown a' #1", "every a' #1"}},
      {"b", "a", {"stage a", "before a' #1", "every a' #1"}},
  };
  for (const auto& c : cases) {
    Wired wired({c.app, std::nullopt});
    wired.fanout.take(nextTrack(c.sent));
    EXPECT_EQ(wired.seen, c.seen) << c.app.value_or("(no --app)");
  }
}

TEST(Fanout, SaysWhatIsNotUnderstoodToEverySinkWhateverTheApp) {
  Wired wired({"b", std::nullopt});
  wired.fanout.notUnderstood(NotUnderstood{":1.7", "x", "why"});
  EXPECT_EQ(wired.seen, (Seen{"before ? why", "output ? why", "shown ? why", "every ? why"}));
}

// Only the lines the output prints count: not a registration it leaves out, nor another
// app's message under --app.
TEST(Fanout, CountsTheOutputsLinesOnly) {
  Wired wired({"a'", 2});
  Received registration = nextTrack("a");
  registration.registration = true;
  registration.next.reset();
  wired.fanout.take(registration);
  wired.fanout.take(nextTrack("b"));
  wired.fanout.take(nextTrack("a"));
  EXPECT_EQ(wired.counted, 0);
  wired.fanout.take(nextTrack("a"));
  EXPECT_EQ(wired.counted, 1);
  wired.fanout.take(nextTrack("a"));
  EXPECT_EQ(wired.counted, 1) << "called once";
}

}  // namespace
