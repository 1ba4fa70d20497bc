// Catches SIGINT, SIGTERM and SIGHUP (the terminal closed) while the host writes a file, so
// that the work can stop at its next step, remove what it left half-written and only then
// end as the signal asks.
//
// One guard at a time per process (the handlers and the caught signal are process-wide).
// The handler only records the signal; everything else runs on the thread that polls
// Interrupted.
#pragma once

#include <csignal>

namespace host {

class InterruptGuard {
 public:
  // Installs the handlers of the three signals, except of a signal the process ignores.
  InterruptGuard();
  // Puts the previous handlers back.
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // Whether one of the signals arrived since the guard was made.
  bool Interrupted() const;
  // Puts the previous handlers back and raises the caught signal again, so the process
  // ends as it would have without the guard (a shell sees "killed by SIGINT"). Returns
  // only when the previous handler lets the process live on.
  void Reraise();

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

  void Restore();

  struct sigaction previous_[kSignalCount] {};
  bool restored_ = false;
};

}  // namespace host
