// The process group of a child the harness starts, ended with its owner, and ended
// even when this process ends first, however it ends.
//
// Each child leads a group of its own, which takes in what it starts in turn (a bus
// daemon's activated services, a browser's helpers): ending the group ends them all,
// whoever their parent is by then. A guard watches over the groups held: a shell of its
// own, in a group of its own and deaf to the terminal's signals, told of each group as it
// is taken and given back. Once this process is gone (a failed assertion that exits, a
// sanitizer's halt, a timeout's SIGKILL, Ctrl-C), its end of the guard's socket closes
// and the guard kills every group still held. No death signal is asked of a child:
// Linux sends it when the thread that started the child ends, not the process.
#pragma once

#include <sys/types.h>

#include <utility>

namespace pelquin::test {

class OwnedGroup {
public:
  // Starts this process's guard, unless it runs already; throws std::runtime_error when
  // it cannot. Called before a child is started, so that taking its group cannot fail.
  static void prepare();

  OwnedGroup() = default;
  // Takes the group that `leader`, a child started in a group of its own, leads.
  explicit OwnedGroup(pid_t leader);
  ~OwnedGroup() { end(); }
  OwnedGroup(OwnedGroup&& other) noexcept : leader_(std::exchange(other.leader_, -1)) {}
  // Ends the group held before.
  OwnedGroup& operator=(OwnedGroup&& other) noexcept {
    if (this != &other) {
      end();
      leader_ = std::exchange(other.leader_, -1);
    }
    return *this;
  }

  // Kills every process of the group (SIGKILL) and gives it back to the guard; then
  // nothing. Call it before the leader is reaped: until then its pid, and so the group's
  // id, can name no other group.
  void end() noexcept;

private:
  pid_t leader_ = -1;
};

}  // namespace pelquin::test
