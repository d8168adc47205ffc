// Private to tests/support: posix_spawn's two option objects, each owned, as the
// harness starts its children.
#pragma once

#include <signal.h>
#include <spawn.h>

#include <initializer_list>

namespace pelquin::test {

// What the child does with its descriptors before it runs.
struct SpawnActions {
  posix_spawn_file_actions_t value;
  SpawnActions() { posix_spawn_file_actions_init(&value); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&value); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// A child in a process group of its own (see process_group.h), with SIGPIPE as a
// program run from a shell has it, whatever this process set (ChildProcess ignores it
// for its writes), and the signals in `blocked` blocked.
struct SpawnAttributes {
  posix_spawnattr_t value;
  explicit SpawnAttributes(std::initializer_list<int> blocked = {}) {
    posix_spawnattr_init(&value);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&value, &defaults);
    posix_spawnattr_setpgroup(&value, 0);
    int flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
    if (blocked.size() != 0) {
      sigset_t mask;
      sigemptyset(&mask);
      for (int number : blocked) sigaddset(&mask, number);
      posix_spawnattr_setsigmask(&value, &mask);
      flags |= POSIX_SPAWN_SETSIGMASK;
    }
    posix_spawnattr_setflags(&value, static_cast<short>(flags));
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace pelquin::test
