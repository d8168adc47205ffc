// The main run loop (CoreFoundation), built on sd-event.
//
// One per process, on the main thread. Platform callbacks that on a device arrive on the
// main run loop (Darwin notifications, messages a server receives, performs) arrive here
// on it too; they wait while the loop is not running.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/runtime/export.h"

namespace corefoundation {

class PLATFORM_EXPORT MainRunLoop {
public:
  using Callback = std::function<void()>;
  using TimerId = std::uint64_t;

  // A descriptor watched for reading, as a CFFileDescriptor's read callback on a run-loop
  // source: while it lives, its callback runs on the loop's thread whenever the
  // descriptor has data or has reached its end, and again on the next turn of the loop
  // while unread data remains (a CFFileDescriptor's callback needs enabling again after
  // each call; this one stays enabled). Destroying it removes the watch, also from
  // inside its own callback; from the loop's thread, or inside perform(). The
  // descriptor is borrowed, not closed. Empty when nothing is watched.
  class PLATFORM_EXPORT ReadSource {
  public:
    ReadSource() noexcept = default;
    ReadSource(ReadSource&& other) noexcept;
    ReadSource& operator=(ReadSource&& other) noexcept;
    ~ReadSource();
    explicit operator bool() const noexcept { return source_ != nullptr; }

  private:
    friend class MainRunLoop;
    explicit ReadSource(void* source) noexcept : source_(source) {}
    void* source_ = nullptr;  // an sd_event_source*
  };

  static MainRunLoop& get();

  // Runs on the calling thread until stop(). Call it from the main thread (anywhere else
  // is fatal); not from inside a callback of the loop.
  void run();
  // Makes run() return; from any thread. A stop while the loop is not running makes the
  // next run() return at once.
  void stop() noexcept;
  // Runs `work` on the loop soon, in the order of the calls; from any thread.
  void perform(Callback work);
  // Runs `work` now when called on the loop's thread, else as perform() does.
  void runOrPerform(Callback work);
  // Calls `fire` after `seconds`, then every `repeat` seconds when `repeat` > 0; from the
  // loop's thread or any other. An exception escaping `fire` or `work` is fatal, as an
  // uncaught one on a device's run loop is.
  TimerId addTimer(double seconds, double repeat, Callback fire);
  void cancelTimer(TimerId timer);
  // Watches `fd` for reading, `onReadable` called on the loop's thread; from the loop's
  // thread, or inside perform(). An empty source when the descriptor cannot be watched:
  // epoll refuses regular files and /dev/null, which are always readable.
  ReadSource watchReadable(int fd, Callback onReadable);
  // The loop's thread is the process's main thread.
  bool isLoopThread() const noexcept;

  // For platform pieces only: the loop's sd-event object (an sd_event*), to attach the
  // sources of their own. Use it from the loop's thread, or inside perform().
  void* eventLoop() const noexcept;

  MainRunLoop(const MainRunLoop&) = delete;
  MainRunLoop& operator=(const MainRunLoop&) = delete;

private:
  MainRunLoop();
  ~MainRunLoop();
  struct State;
  State* state_;
};

}  // namespace corefoundation
