// A bus client of another kind than the library, as busctl or a hostile program would
// be: it sends the service any signature and any nesting, owns any free name, and can
// stand in for a listener with an answer of its own.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace e2e {

// How many times longer the sanitizer presets take for the same work: the factor of the
// bounds of the tests that time the listener, which hold on 2 busy cores.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSlowerBy = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowerBy = 4;
#else
inline constexpr int kSlowerBy = 1;
#endif

class BusClient {
public:
  // Throws std::runtime_error when it cannot connect to `address`.
  explicit BusClient(const std::string& address);
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  const std::string& uniqueName() const { return name_; }

  // A Message call to the service whose arguments `append` writes; sent and flushed
  // with no reply awaited, or awaited and returned (null on an error, its name in `error`).
  using Append = std::function<int(sd_bus_message*)>;
  void send(const Append& append) { sd_bus_message_unref(call(append, false)); }
  sd_bus_message* call(const Append& append, bool expectReply, std::string* error = nullptr);
  // A Message call as `append` writes it, each string `stand` in it then changed to
  // `bytes`, as long, in the sealed message: what sd-bus refuses to append but
  // dbus-daemon carries (a noncharacter, which gdbus and libdbus send). Its reply is
  // awaited; the error's name and message, both empty when there was none.
  struct Refusal {
    std::string name, message;
  };
  Refusal callChanged(const Append& append, std::string_view stand, std::string_view bytes);

  // Registrations and next-track announcements of `app`.
  void sendRegistration(const std::string& app);
  void sendTitle(const std::string& app, const std::string& title);
  // A registration whose reply is awaited: every message sent before it has been taken.
  bool registrationTaken(const std::string& app);

  // Owns `name`; false when another keeps it for 5 s.
  bool own(const std::string& name);
  // Answers the listener's Status with `answer` from now on, on a thread of its own;
  // an empty answer: the call is held and never answered. Nothing else of the client
  // may be called while it serves.
  void serveStatus(std::string answer);
  // Answers it with the D-Bus error `name` and `message` from now on, the same way.
  void failStatus(std::string name, std::string message);

private:
  static int onStatus(sd_bus_message* call, void* userdata, sd_bus_error* error);
  void startServing();
  void stopServing();

  sd_bus* bus_ = nullptr;
  std::string name_;
  std::string answer_;
  std::string errorName_, errorMessage_;
  sd_bus_slot* object_ = nullptr;
  sd_bus_message* held_ = nullptr;
  std::atomic<bool> serving_{false};
  std::thread server_;
};

}  // namespace e2e
