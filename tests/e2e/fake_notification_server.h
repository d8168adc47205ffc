// A notification server of the test's own on its bus, for what no real server does on
// demand: bodies shown as plain text, calls never answered or answered with a value of
// another type, ActionInvoked
// and NotificationClosed sent when the test says. It records every Notify call.
//
// Serves on a thread of its own; every public call may come from the test's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

namespace e2e {

// How the fake answers a call: as a server should, never, with a string in place of
// the value the call asks for, or at once with the error the bus gives for a server that
// left without answering (kFakeNoReply).
enum class FakeAnswer { Right, None, String, NoReply };
inline constexpr const char* kFakeNoReply =
    "Message recipient disconnected from message bus without replying";
struct FakeAnswers {
  FakeAnswer capabilities = FakeAnswer::Right;
  FakeAnswer notify = FakeAnswer::Right;
};

class FakeNotificationServer {
public:
  struct Call {
    std::uint32_t replaces;
    std::string summary, body;
    std::vector<std::string> actions;  // key, label, key, label …
    std::vector<std::string> hintKeys;
    std::uint32_t id;  // the one it answered
  };

  using Answer = FakeAnswer;
  using Answers = FakeAnswers;

  // Owns org.freedesktop.Notifications on `address`, offering `capabilities`, answering
  // as `answers` says. Throws std::runtime_error when it cannot.
  FakeNotificationServer(const std::string& address, std::vector<std::string> capabilities,
                         Answers answers = {});
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  // The next Notify call, or nothing after `timeout`.
  std::optional<Call> nextCall(std::chrono::milliseconds timeout);
  // How many GetCapabilities calls came so far.
  int capabilityQuestions();
  // Signals, sent from the server's own connection and name.
  void invokeAction(std::uint32_t id, const std::string& key);
  // Returns once the last Notify's sender has taken the signal.
  void closeNotification(std::uint32_t id);
  // Gives the name up, as a server that quits does; returns once the bus has it back.
  void releaseName();

private:
  static int onGetCapabilities(sd_bus_message* m, void* userdata, sd_bus_error*);
  static int onGetServerInformation(sd_bus_message* m, void* userdata, sd_bus_error*);
  static int onNotify(sd_bus_message* m, void* userdata, sd_bus_error*);
  void serve();
  void run(std::function<void()> work);
  struct Bus;

  std::unique_ptr<Bus> bus_;
  std::vector<std::string> capabilities_;
  Answers answers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Call> calls_;
  std::deque<std::function<void()>> work_;
  int capabilityQuestions_ = 0;
  std::uint32_t lastId_ = 0;
  std::set<std::uint32_t> open_;
  std::string lastClient_;  // the unique name of the last Notify's sender
  bool stop_ = false;
  int wakeup_ = -1;
  std::thread thread_;
};

}  // namespace e2e
