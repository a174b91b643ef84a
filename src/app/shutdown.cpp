/*
 * Turns SIGINT and SIGTERM into ordinary calls on ordinary threads. The constructor blocks both
 * signals, and Start launches a detached thread that collects them with sigwait, so no code runs
 * in a signal handler.
 */
#include "app/shutdown.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "common/output.h"

namespace lorvex::app {

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

std::string SignalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

}  // namespace

SignalWatcher::SignalWatcher() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalWatcher::Start(std::function<void(int signal)> onFirst) {
  std::thread([onFirst = std::move(onFirst)] {
    sigset_t set = StopSignals();
    bool first = true;
    while (true) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (first) {
        first = false;
        PrintLine("Received " + SignalName(signal) + ": shutting down (a second signal stops at once)");
        // Runs on its own thread so that this loop gets back to sigwait while the shutdown is
        // still under way.
        std::thread(onFirst, signal).detach();
        continue;
      }
      // The status is 130 for SIGINT (128 + 2) and 143 for SIGTERM (128 + 15). _exit skips
      // destructors and atexit handlers, which could block.
      PrintLine("Received " + SignalName(signal) + " again: stopping at once");
      ::_exit(128 + signal);
    }
  }).detach();
}

}  // namespace lorvex::app
