// The main run loop: an sd-event loop of its own, woken through an eventfd so that any
// thread can hand it work.
#include "platform/corefoundation/run_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/corefoundation/bus_handles.h"
#include "platform/runtime/exception.h"

namespace corefoundation {

using bus::EventPtr;
using bus::EventSourcePtr;

namespace {

// Seconds to whole microseconds, rounded to nearest: 0.25 becomes 250000. Zero, negative and NaN
// input all give 0, and so does a positive value under half a microsecond; as a repeat interval, 0
// means the timer fires once.
std::uint64_t toUsec(double seconds) {
  return seconds > 0 ? static_cast<std::uint64_t>(std::llround(seconds * 1e6)) : 0;
}

// Work on the loop runs inside sd-event's C frames, which an exception must not cross;
// an exception that escapes a callback ends the process, as it does on a device.
void runGuarded(const MainRunLoop::Callback& work) noexcept {
  try {
    work();
  } catch (const std::exception& e) {
    objc::fatal(std::string("uncaught exception on the main run loop: ") + e.what());
  } catch (...) {
    objc::fatal("uncaught exception on the main run loop");
  }
}

}  // namespace

struct MainRunLoop::State {
  // The sd-event source keeps a raw pointer to its Timer as userdata, so each Timer lives on the
  // heap behind a unique_ptr and its address stays fixed while the map changes.
  struct Timer {
    State* state;
    TimerId id;
    std::uint64_t repeatUsec;
    std::shared_ptr<const Callback> fire;
    EventSourcePtr source;
  };

  // Declared first so that it is destroyed last, after the sources and timers attached to it.
  EventPtr event;
  int wakeFd = -1;
  EventSourcePtr wakeSource;
  std::atomic<bool> stopRequested{false};
  std::atomic<TimerId> nextTimer{1};
  std::map<TimerId, std::unique_ptr<Timer>> timers;  // loop thread only

  std::mutex lock;
  std::deque<Callback> queue;  // lock

  // Adds 1 to the eventfd counter, which makes the fd readable and ends the loop's wait. Only an
  // interrupted write is retried: if the counter is full, the fd is readable already.
  void wake() noexcept {
    std::uint64_t one = 1;
    while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  // Runs every queued work item, outside the lock. Loop thread.
  void drain() {
    // The counter is reset before the queue is taken. In the opposite order, work pushed between
    // the two steps would have its wake-up swallowed and would sit until some later one. Three
    // performs before a pass leave a count of 3, and one drain runs all three items.
    std::uint64_t count = 0;
    while (read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::deque<Callback> work;
    {
      std::lock_guard guard(lock);
      // Swapping lets the items run without the lock, so that they can call perform themselves;
      // what they queue runs on a later pass.
      work.swap(queue);
    }
    for (auto& item : work) runGuarded(item);
  }

  static int onWake(sd_event_source*, int, std::uint32_t, void* userdata) {
    static_cast<State*>(userdata)->drain();
    return 0;
  }

  // The watch is level-triggered: the callback is called again on later passes for as long as it
  // leaves data unread.
  static int onReadable(sd_event_source*, int, std::uint32_t, void* userdata) {
    runGuarded(*static_cast<const Callback*>(userdata));
    return 0;
  }

  // sd-event frees a source removed in its own callback after the callback returns.
  static void destroyCallback(void* userdata) { delete static_cast<Callback*>(userdata); }

  static int onTimer(sd_event_source* source, std::uint64_t, void* userdata) {
    auto* timer = static_cast<Timer*>(userdata);
    // This copy keeps the callback alive while it runs, since the erase below, or a cancelTimer
    // from inside the callback, destroys the Timer.
    std::shared_ptr<const Callback> fire = timer->fire;
    if (timer->repeatUsec > 0) {
      // Rearmed before the callback runs, so that the callback can still cancel the timer.
      // sd-event timers are one-shot by default, hence the explicit enable. Beats missed during a
      // slow callback are not made up: with a 1 s repeat and a 3.5 s callback, one firing follows,
      // not three.
      sd_event_source_set_time_relative(source, timer->repeatUsec);
      sd_event_source_set_enabled(source, SD_EVENT_ON);
    } else {
      timer->state->timers.erase(timer->id);  // sd-event defers freeing a source in dispatch
    }
    runGuarded(*fire);
    return 0;
  }

  // Loop thread.
  void addTimer(TimerId id, double seconds, double repeat, Callback fire) {
    auto timer = std::make_unique<Timer>(
        Timer{this, id, toUsec(repeat), std::make_shared<const Callback>(std::move(fire)), nullptr});
    sd_event_source* raw = nullptr;
    if (sd_event_add_time_relative(event.get(), &raw, CLOCK_MONOTONIC, toUsec(seconds), 1000, onTimer,
                                   timer.get()) < 0)
      return;
    timer->source.reset(raw);
    timers.emplace(id, std::move(timer));
  }
};

MainRunLoop& MainRunLoop::get() {
  static MainRunLoop* loop = new MainRunLoop;  // lives as long as the process
  return *loop;
}

MainRunLoop::MainRunLoop() : state_(new State) {
  sd_event* event = nullptr;
  if (sd_event_new(&event) < 0) objc::fatal("main run loop: cannot create an sd-event loop");
  state_->event.reset(event);
  state_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  sd_event_source* wake = nullptr;
  if (state_->wakeFd < 0 || sd_event_add_io(event, &wake, state_->wakeFd, EPOLLIN, State::onWake, state_) < 0)
    objc::fatal("main run loop: cannot create its wake-up source");
  state_->wakeSource.reset(wake);
}

MainRunLoop::~MainRunLoop() {
  state_->timers.clear();
  state_->wakeSource.reset();
  close(state_->wakeFd);
  delete state_;
}

void MainRunLoop::run() {
  if (!isLoopThread()) objc::fatal("MainRunLoop::run called off the main thread");
  // The exchange consumes the request, so a stop made before run makes that run return at once,
  // and a later run starts afresh.
  while (!state_->stopRequested.exchange(false, std::memory_order_acq_rel))
    if (sd_event_run(state_->event.get(), UINT64_MAX) < 0) return;
}

void MainRunLoop::stop() noexcept {
  state_->stopRequested.store(true, std::memory_order_release);
  state_->wake();
}

void MainRunLoop::perform(Callback work) {
  {
    std::lock_guard guard(state_->lock);
    // Pushed before the wake, so that the drain it triggers finds the item.
    state_->queue.push_back(std::move(work));
  }
  state_->wake();
}

void MainRunLoop::runOrPerform(Callback work) {
  // On the loop thread the work runs at once, ahead of anything queued, and its exceptions reach
  // the caller.
  if (isLoopThread())
    work();
  else
    perform(std::move(work));
}

MainRunLoop::TimerId MainRunLoop::addTimer(double seconds, double repeat, Callback fire) {
  // Drawn here rather than on the loop, so a caller on another thread has the id before the timer
  // exists; its own later cancel queues behind the add.
  TimerId id = state_->nextTimer.fetch_add(1, std::memory_order_relaxed);
  if (isLoopThread())
    state_->addTimer(id, seconds, repeat, std::move(fire));
  else
    perform([state = state_, id, seconds, repeat, fire = std::move(fire)]() mutable {
      state->addTimer(id, seconds, repeat, std::move(fire));
    });
  return id;
}

void MainRunLoop::cancelTimer(TimerId timer) {
  if (isLoopThread())
    state_->timers.erase(timer);
  else
    perform([state = state_, timer] { state->timers.erase(timer); });
}

// Owns the sd-event source; the callback is the source's userdata, freed with it.
MainRunLoop::ReadSource MainRunLoop::watchReadable(int fd, Callback onReadable) {
  auto callback = std::make_unique<Callback>(std::move(onReadable));
  sd_event_source* raw = nullptr;
  if (sd_event_add_io(state_->event.get(), &raw, fd, EPOLLIN, State::onReadable, callback.get()) < 0)
    return ReadSource();
  // Declared after the callback, so on a failure below the source is released first, while its
  // userdata is still valid.
  EventSourcePtr source(raw);
  if (sd_event_source_set_destroy_callback(raw, State::destroyCallback) < 0) return ReadSource();
  callback.release();  // NOLINT(bugprone-unused-return-value): the source owns it now
  return ReadSource(source.release());
}

MainRunLoop::ReadSource::ReadSource(ReadSource&& other) noexcept
    : source_(std::exchange(other.source_, nullptr)) {}

MainRunLoop::ReadSource& MainRunLoop::ReadSource::operator=(ReadSource&& other) noexcept {
  // Without this check a self-move would release the source and keep the stale pointer.
  if (this != &other) {
    sd_event_source_disable_unref(static_cast<sd_event_source*>(source_));
    source_ = std::exchange(other.source_, nullptr);
  }
  return *this;
}

MainRunLoop::ReadSource::~ReadSource() {
  sd_event_source_disable_unref(static_cast<sd_event_source*>(source_));
}

// On Linux only the process's first thread has a thread id equal to the process id.
bool MainRunLoop::isLoopThread() const noexcept { return gettid() == getpid(); }

void* MainRunLoop::eventLoop() const noexcept { return state_->event.get(); }

}  // namespace corefoundation
