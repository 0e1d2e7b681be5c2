/*
 * Takes SIGINT and SIGTERM on a waiting thread instead of in a signal handler.
 * blockShutdownSignals() has to run before other threads start: they inherit the mask, and one
 * left unblocked could receive the signal and end the process.
 */
#include "common/shutdown_signals.h"

#include <pthread.h>
#include <signal.h>

namespace tpv::common {

namespace {

sigset_t shutdownSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void blockShutdownSignals() {
  const sigset_t set = shutdownSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

ShutdownSignalWaiter::ShutdownSignalWaiter(std::function<void()> onSignal)
    : thread_([this, onSignal = std::move(onSignal)] {
        const sigset_t set = shutdownSignals();
        int received = 0;
        sigwait(&set, &received);
        if (!leaving_) onSignal();
      }) {}

ShutdownSignalWaiter::~ShutdownSignalWaiter() {
  // A signal meant for this thread alone releases the wait.
  leaving_ = true;
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

}  // namespace tpv::common
