// The one way a native service stops on SIGINT/SIGTERM: the signals are
// blocked in every thread and taken by one waiting thread, which stops the
// service from ordinary code (never from a signal handler).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace tpv::common {

// First thing in main, before any thread exists (threads inherit the mask):
// blocks SIGINT and SIGTERM and ignores SIGPIPE (a peer that hangs up is an
// error to report, not the end of the process).
void blockShutdownSignals();

// Runs `onSignal` on its own thread when SIGINT or SIGTERM arrives. Declare
// it after what `onSignal` refers to: the destructor releases and joins the
// thread (without calling `onSignal`) before those go away.
class ShutdownSignalWaiter {
 public:
  explicit ShutdownSignalWaiter(std::function<void()> onSignal);
  ~ShutdownSignalWaiter();
  ShutdownSignalWaiter(const ShutdownSignalWaiter&) = delete;
  ShutdownSignalWaiter& operator=(const ShutdownSignalWaiter&) = delete;

 private:
  std::atomic<bool> leaving_{false};
  std::thread thread_;
};

}  // namespace tpv::common
