// SIGINT and SIGTERM for `lorvex listen`: the first starts a clean shutdown, a second ends the
// process at once.
#pragma once

#include <functional>

namespace lorvex::app {

// Blocks both signals in the calling thread and in every thread it starts afterwards, so that
// only the watcher's own thread receives them: make it before any other thread.
class SignalWatcher {
 public:
  SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Starts waiting. The first signal runs `onFirst` on a thread of its own; the next one ends the
  // process with status 128 + its number, without waiting for anything.
  void Start(std::function<void(int signal)> onFirst);
};

}  // namespace lorvex::app
